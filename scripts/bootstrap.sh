# Sourced by the other scripts: makes .venv on CPython 3.10 with the build and
# test dependencies, and installs GoogleTest from Debian when it is missing.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="$ROOT/.venv"

find_python310() {
    local roots=("${PYENV_ROOT:-}" "$HOME/.pyenv")
    command -v pyenv >/dev/null 2>&1 && roots=("$(pyenv root)" "${roots[@]}")
    for root in "${roots[@]}"; do
        [ -n "$root" ] || continue
        for p in "$root"/versions/3.10.*/bin/python3.10; do
            [ -x "$p" ] && { echo "$p"; return; }
        done
    done
    command -v python3.10 || { echo "CPython 3.10 not found" >&2; exit 1; }
}

if [ ! -x "$VENV/bin/python" ]; then
    "$(find_python310)" -m venv "$VENV"
fi
"$VENV/bin/python" -m pip install -q --disable-pip-version-check \
    "pybind11>=3.0" "scikit-build-core>=0.10" cmake ninja pytest networkx

if [ ! -f /usr/include/gtest/gtest.h ] && [ "${ZENTRIK_NO_APT:-0}" != 1 ]; then
    SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq libgtest-dev >/dev/null
fi

export PATH="$VENV/bin:$PATH"

# Builds and installs the _zentrik module into the venv (Release).
install_module() {
    (cd "$ROOT" && python -m pip install -q --disable-pip-version-check --no-build-isolation .)
}

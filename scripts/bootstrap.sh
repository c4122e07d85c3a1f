# Sourced by the other scripts: makes .venv on CPython 3.10 with the build
# dependencies, and defines install_module and need_gtest for them.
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
    "pybind11>=3.0" "scikit-build-core>=0.10" cmake ninja

export PATH="$VENV/bin:$PATH"

# Builds and installs the _zentrik module into the venv (Release). An argument
# names an optional dependency group of pyproject.toml to install with it
# (`install_module test` for the Python tests).
install_module() {
    local target="."
    [ $# -eq 0 ] || target=".[$1]"
    (cd "$ROOT" && python -m pip install -q --disable-pip-version-check --no-build-isolation "$target")
}

# Installs GoogleTest from Debian for the C++ tests when it is missing.
need_gtest() {
    if [ ! -f /usr/include/gtest/gtest.h ] && [ "${ZENTRIK_NO_APT:-0}" != 1 ]; then
        local sudo=""; [ "$(id -u)" = 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq libgtest-dev >/dev/null
    fi
}

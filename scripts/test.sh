#!/usr/bin/env bash
# Builds everything and runs the C++ tests (ctest) and the Python tests (pytest).
# With -DZENTRIK_SANITIZE=ON (ASan+UBSan) or -DZENTRIK_TSAN=ON it runs only the
# C++ tests, built with that sanitizer in a build folder of its own. Other
# arguments go to CMake.
source "$(dirname "$0")/bootstrap.sh"
cd "$ROOT"

BUILD="build/cpp"
PYTHON_TESTS=1
for arg in "$@"; do
    case "$arg" in
        -DZENTRIK_SANITIZE=ON) BUILD="build/cpp-asan"; PYTHON_TESTS=0 ;;
        -DZENTRIK_TSAN=ON) BUILD="build/cpp-tsan"; PYTHON_TESTS=0 ;;
    esac
done

need_gtest
cmake -S . -B "$BUILD" -G Ninja -DZENTRIK_BUILD_TESTS=ON "$@"
cmake --build "$BUILD"
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"

if [ "$PYTHON_TESTS" = 1 ]; then
    install_module test
    python -m pytest -q
fi

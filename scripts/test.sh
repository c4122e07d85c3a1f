#!/usr/bin/env bash
# Builds everything and runs the C++ tests (ctest) and the Python tests (pytest).
# Extra arguments go to CMake, e.g. -DZENTRIK_SANITIZE=ON or -DZENTRIK_TSAN=ON.
source "$(dirname "$0")/bootstrap.sh"
cd "$ROOT"

BUILD="build/cpp"
for arg in "$@"; do
    case "$arg" in
        -DZENTRIK_SANITIZE=ON) BUILD="build/cpp-asan" ;;
        -DZENTRIK_TSAN=ON) BUILD="build/cpp-tsan" ;;
    esac
done

cmake -S . -B "$BUILD" -G Ninja -DZENTRIK_BUILD_TESTS=ON "$@"
cmake --build "$BUILD"
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"

install_module
python -m pytest -q

#!/usr/bin/env bash
# Builds the _zentrik module with AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of its own (the Release module in .venv is left alone), then
# runs a short Python workload and a bounded reader fuzz against it. The
# sanitizer runtime has to be loaded before the interpreter, hence LD_PRELOAD.
source "$(dirname "$0")/bootstrap.sh"
cd "$ROOT"

BUILD="build/py-asan"
cmake -S . -B "$BUILD" -G Ninja -DZENTRIK_BUILD_PYTHON=ON -DZENTRIK_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE="$VENV/bin/python" \
    -Dpybind11_DIR="$(python -m pybind11 --cmakedir)" >/dev/null
cmake --build "$BUILD" --target _zentrik

# libstdc++ goes along: the interpreter does not link it, and the sanitizer
# needs it present at start-up to intercept C++ throws.
export LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)"
# CPython keeps objects alive at exit by design, so leak reports are noise here.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export PYTHONPATH="$ROOT/$BUILD"
export ZENTRIK_EXPECT_MODULE="$ROOT/$BUILD"
python scripts/sanitized_workload.py
python tests/fuzz/reader_fuzz.py --cases "${ZENTRIK_FUZZ_CASES:-1500}" --sanitized

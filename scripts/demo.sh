#!/usr/bin/env bash
# Builds the module and runs the example driver on a bundled instance.
source "$(dirname "$0")/bootstrap.sh"
cd "$ROOT"
install_module
python examples/solve.py "$@"

#!/usr/bin/env bash
# From a fresh clone: installs what the build needs, builds everything and runs one short acquisition
# (one second, 10e6 samples/s, two channels, raw) from the simulated card into build/default/acquisition.dat.
set -euo pipefail
cd "$(dirname "$0")"

bash .ci/install-deps
cmake --workflow --preset acquire

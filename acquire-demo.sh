#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# From a fresh clone: installs only the packages the build needs (.ci/packages/build.txt), builds only
# the library, the simulated card and vorn-acquire (the acquire preset: no tests), and runs one short
# acquisition (one second, 10e6 samples/s, two channels, raw) from the simulated card into
# build/acquire/acquisition.dat.
set -euo pipefail
cd "$(dirname "$0")"

bash .ci/install-deps build
cmake --workflow --preset acquire

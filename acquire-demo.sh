#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# From a fresh clone: installs only the packages the build needs (.ci/packages/build.txt), builds the
# library, the simulated card, vorn-acquire and vorn-plot into build/acquire (the acquire preset:
# release, no tests; cmake --install build/acquire installs them), and runs one short acquisition (one
# second, 10e6 samples/s, two channels, raw) from the simulated card into
# build/acquire/acquisition.sigmf-data beside its description acquisition.sigmf-meta.
set -euo pipefail
cd "$(dirname "$0")"

bash .ci/install-deps build
cmake --workflow --preset acquire

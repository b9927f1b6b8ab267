#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the simulated backplane.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
echo "demo: the simulated backplane and the dialog are not built yet; the build above is all there is to run."

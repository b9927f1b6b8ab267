#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the simulated backplane.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec scripts/demo-run.sh build/bin

#!/bin/bash
# Measures the start-up of the player against a bare Qt window, side by side, inside a
# private X server with a window manager and a sound server (as run-realtime.sh does).
# Usage: run-startup.sh [BUILD_DIR] [RUNS]   (BUILD_DIR defaults to ../../build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
runs=${2:-9}
# shellcheck source=../../scripts/test-services.sh
source "$here/../../scripts/test-services.sh"
state=$(mktemp -d)
trap 'stop_test_services; rm -rf "$state"' EXIT
start_test_services "$state"
"$build/tools/bench/video-startup" --runs "$runs" "$build/app/video" "$build/tools/bench/video-bare-window"

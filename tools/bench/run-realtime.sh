#!/bin/bash
# Runs video-bench --realtime inside a private X server with a window manager and a sound
# server (the same services the end-to-end tests use), so the figures include real display
# and sound. Usage: run-realtime.sh path/to/video-bench FILE...
set -eu
bench=${1:?usage: run-realtime.sh path/to/video-bench FILE...}
shift
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/test-services.sh
source "$here/../../scripts/test-services.sh"
state=$(mktemp -d)
trap 'stop_test_services; rm -rf "$state"' EXIT
start_test_services "$state"
"$bench" --realtime "$@"

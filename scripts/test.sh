#!/usr/bin/env bash
# Installs what is missing, builds the player and its tests, and runs the whole suite:
# unit, gui, media and end-to-end tests in a private X server with a window manager and a
# sound server, the package check, the end-to-end tests once more with no locale set, the
# sound tests once more on PipeWire, then the unit, gui and media tests again under
# AddressSanitizer + UBSan, and a short run of the media fuzzer
# (scripts/fuzz.sh; VIDEO_FUZZ_SECONDS sets how long).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh --tests || { echo "test.sh: installing packages failed" >&2; exit 1; }

jobs=$(nproc)
build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DVIDEO_WERROR=ON "$@" >/dev/null &&
    cmake --build "$dir" -j "$jobs"
}

run=$(mktemp -d /tmp/video-test.XXXXXX)
. scripts/test-services.sh
trap 'stop_test_services; rm -rf "$run"' EXIT
start_test_services "$run"

status=0
build build || { echo "test.sh: build failed" >&2; exit 1; }
(cd build && ctest --output-on-failure --timeout 600 -j 1) || status=1
# Bare containers and CI runners set no locale at all; the player and the tools that read its
# windows must work so too.
(cd build && env -u LANG -u LC_ALL -u LC_CTYPE ctest --output-on-failure --timeout 600 -j 1 -L e2e) || status=1
# Debian 12's desktops play through PipeWire (pipewire-pulse): the tests that play sound once
# more there, their private servers PipeWire too.
if [ "${VIDEO_SKIP_PIPEWIRE:-0}" != 1 ]; then
  if start_pipewire_services "$run/pipewire"; then
    (cd build && VIDEO_TEST_SOUND_SERVER=pipewire ctest --output-on-failure --timeout 600 -j 1 -L sound) || status=1
  else
    echo "test.sh: PipeWire did not start:" >&2
    tail -n 5 "$run"/pipewire/*.log >&2
    status=1
  fi
  stop_pipewire_services
fi

if [ "${VIDEO_SKIP_SANITIZERS:-0}" != 1 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export LSAN_OPTIONS=suppressions=$root/tests/support/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  if build build-asan -DCMAKE_BUILD_TYPE=Debug -DVIDEO_SANITIZE=ON; then
    (cd build-asan && ctest --output-on-failure --timeout 900 -L 'unit|gui|media') || status=1
  else
    echo "test.sh: sanitizer build failed" >&2
    status=1
  fi
fi

if [ "${VIDEO_SKIP_FUZZ:-0}" != 1 ]; then
  VIDEO_FUZZ_SECONDS=${VIDEO_FUZZ_SECONDS:-90} bash scripts/fuzz.sh "$run/fuzz" || status=1
fi

if [ $status -eq 0 ]; then echo "test.sh: all tests passed"; else echo "test.sh: FAILURES" >&2; fi
exit $status

#!/usr/bin/env bash
# Builds the media fuzzer with clang (build-fuzz/) and runs it on a starting corpus of
# generated files and the shared sample files. Any crash, leak, sanitizer report or input
# slower than the per-input limit stops the run and fails it; the input is left in WORKDIR.
#   scripts/fuzz.sh WORKDIR            runs for VIDEO_FUZZ_SECONDS (default 90)
# VIDEO_FUZZ_SEED fixes libFuzzer's random seed (default 1, so a run that finds a fault can be
# repeated on another machine; 0 lets libFuzzer pick one, for longer runs that explore more).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
work=${1:?usage: scripts/fuzz.sh WORKDIR}
seconds=${VIDEO_FUZZ_SECONDS:-90}
seed=${VIDEO_FUZZ_SEED:-1}

cmake -S . -B build-fuzz -G Ninja -DVIDEO_WERROR=ON -DVIDEO_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null &&
  cmake --build build-fuzz -j "$(nproc)" || { echo "fuzz.sh: fuzz build failed" >&2; exit 1; }

mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
build-fuzz/tests/fuzz/video-fuzz-seeds "$work/seeds" || { echo "fuzz.sh: making seeds failed" >&2; exit 1; }
inputs=("$work/corpus" "$work/seeds")
[ -d tests/media/data ] && inputs+=(tests/media/data)
[ -d ../shared/fixtures ] && inputs+=(../shared/fixtures)

export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$root/tests/support/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Per input: 25 s (the layer's own waits end after 10 s), 2.5 GB, 128 KiB; the sample files
# are cut to that length, which makes them truncated files, a case worth having too.
if ! build-fuzz/tests/fuzz/video-fuzz-media -max_total_time="$seconds" -seed="$seed" -timeout=25 -rss_limit_mb=2560 \
     -max_len=131072 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
     -dict=tests/fuzz/avi.dict "${inputs[@]}" >"$work/fuzz.log" 2>&1; then
  tail -n 60 "$work/fuzz.log" >&2
  echo "fuzz.sh: the fuzzer found a fault; its input: $(ls "$work"/artifacts/* 2>/dev/null)" >&2
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|#[0-9]+ +DONE)' "$work/fuzz.log"
echo "fuzz.sh: no findings in $seconds s"

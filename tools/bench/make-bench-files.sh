#!/bin/sh
# Writes the bench inputs: 20 s of 1080p25 with B-frames, a 250-frame keyframe interval and
# MP3 sound, as MPEG-4 ASP (Xvid tag) and as H.264, with grain so decoding costs what filmed
# material costs, at 8 Mbit/s. Usage: make-bench-files.sh DIR [path/to/video-make-avi]
set -eu
dir=${1:?usage: make-bench-files.sh DIR [video-make-avi]}
maker=${2:-$(dirname "$0")/../../build/tools/avimaker/video-make-avi}
mkdir -p "$dir"
common="--size 1920x1080 --fps 25 --frames 500 --gop 250 --bitrate 8000000 --audio libmp3lame --texture"
# shellcheck disable=SC2086
"$maker" "$dir/bench-mpeg4-asp-1080p.avi" --video mpeg4 --fourcc XVID --bframes 2 $common
# shellcheck disable=SC2086
"$maker" "$dir/bench-h264-1080p.avi" --video libx264 --bframes 3 $common
ls -l "$dir"/bench-*.avi

#!/bin/sh
# Writes sixteen different short AVIs, from 320x240 to 1080p, across the codecs and sound
# formats the generator knows, for `video-bench --reopen` (together with ../shared/fixtures
# they make thirty different files). Usage: make-reopen-files.sh DIR [path/to/video-make-avi]
set -eu
dir=${1:?usage: make-reopen-files.sh DIR [video-make-avi]}
maker=${2:-$(dirname "$0")/../../build/tools/avimaker/video-make-avi}
mkdir -p "$dir"
make() {
    name=$1
    shift
    "$maker" "$dir/$name.avi" --frames 75 --texture "$@"
}
make h264-1080p --video libx264 --size 1920x1080 --bframes 3 --gop 50 --audio libmp3lame
make mpeg4-1080p --video mpeg4 --fourcc XVID --size 1920x1080 --bframes 2 --gop 50 --audio ac3
make mjpeg-1080p --video mjpeg --size 1920x1080 --audio pcm_s16le
make h264-720p --video libx264 --size 1280x720 --gop 25 --audio pcm_s16le --rate 48000
make mpeg4-720p --video mpeg4 --fourcc DX50 --size 1280x720 --bframes 1 --open-gop --audio libmp3lame
make huffyuv-720p --video huffyuv --size 1280x720
make xvid-576p --video libxvid --size 720x576 --bframes 2 --audio adpcm_ms
make dv-576p --video dvvideo --size 720x576 --audio pcm_s16le --rate 48000
make mjpeg-576p --video mjpeg --size 720x576 --sar 16:15 --audio pcm_u8 --rate 22050
make raw-480p --video rawvideo --size 640x480 --frames 25
make h264-480p --video libx264 --size 854x480 --bframes 2 --audio adpcm_ima_wav
make mpeg4-480p --video mpeg4 --fourcc DIVX --size 640x480 --drop 10,11,40
make cinepak-240p --video cinepak --size 320x240
make msvideo1-240p --video msvideo1 --size 320x240 --audio pcm_u8 --rate 11025 --channels 1
make mpeg4-240p --video mpeg4 --fourcc FMP4 --size 320x240 --fps 30000/1001 --audio libmp3lame
"$maker" "$dir/sound-only.avi" --video none --audio libmp3lame --seconds 5
ls -l "$dir"/*.avi

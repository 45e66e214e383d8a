#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it as a user's system would see it:
# the files it installs, its computed dependencies, lintian, the desktop entry and AppStream
# validators, and that the program from the unpacked package starts on the test run's X
# server, loads its engine from the package and ends cleanly on SIGTERM.
#   check-deb.sh BUILD_DIR
# Exit 77 (skipped) when a tool it needs is missing.
set -uo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)

for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli identify; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d /tmp/video-package.XXXXXX)
player=""
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log"; echo "FAIL: cpack could not build the package"; exit 1; }
debs=("$scratch"/out/video_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one video_*.deb, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Files only: directories follow from them.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort >"$scratch/contents"
if ! diff -u "$here/expected-contents.txt" "$scratch/contents"; then
  fail "the package's files differ from the expected list (- expected, + packaged)"
fi

[ "$(dpkg-deb -f "$deb" Package)" = video ] || fail "package name is not 'video'"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
# Computed from what the binary links, never hand-written; with versions but for libxcb's
# libraries, which Debian declares without one.
for lib in 'libqt6widgets6 (>= ' 'libqt6dbus6 (>= ' 'libavformat59 (>= ' 'libavcodec59 (>= ' 'libswscale6 (>= ' \
           'libpulse0 (>= ' 'libc6 (>= ' 'libxcb-screensaver0'; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks '$lib…'"
done

lintian --tag-display-limit 0 --fail-on error "$deb" >"$scratch/lintian" 2>&1
lintianStatus=$?
grep -v 'running with root privileges' "$scratch/lintian"
[ $lintianStatus -eq 0 ] || fail "lintian reports errors"

dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root
desktop-file-validate "$root/usr/share/applications/video.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --no-color "$root"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
grep -qx 'Icon=video' "$root/usr/share/applications/video.desktop" || fail "the desktop entry does not name the icon 'video'"
for size in 32 48 64 128 256; do
  got=$(identify -format '%wx%h %m' "$root/usr/share/icons/hicolor/${size}x${size}/apps/video.png" 2>&1)
  [ "$got" = "${size}x${size} PNG" ] || fail "hicolor ${size}x${size} icon is '$got'"
done
svg=$root/usr/share/icons/hicolor/scalable/apps/video.svg
got=$(identify -format '%wx%h' "$svg" 2>&1)
grep -q '<svg ' "$svg" && [ "$got" = 256x256 ] ||
  fail "the scalable icon is not a drawable SVG ('$got')"

# The unpacked program, not the build tree's, on the test run's desktop.
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "SKIP: no X server or xdotool, the start-up was not checked"
  [ $failures -eq 0 ] && exit 77 || exit 1
fi
# Everything they link is in the system's library folders.
for binary in "$root"/usr/bin/video "$root"/usr/lib/*/video/libvideo-engine.so; do
  if ! dynamic=$(readelf -d "$binary"); then
    fail "${binary#"$root"} is not a dynamic ELF file"
  elif grep -qE 'RPATH|RUNPATH' <<<"$dynamic"; then
    fail "the installed ${binary#"$root"} carries its own library search path"
  fi
done
# The engine loads when Start is pressed; its debug line says from where.
QT_LOGGING_RULES="video.media.debug=true" "$root/usr/bin/video" >"$scratch/video.log" 2>&1 &
player=$!
if window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$player" --name '^Video$' | head -n 1) &&
   [ -n "$window" ]; then
  xdotool windowactivate --sync "$window" key s
  engine="engine $(echo "$root"/usr/lib/*/video/libvideo-engine.so) loaded"
  for _ in $(seq 1 100); do grep -qF "$engine" "$scratch/video.log" && break; sleep 0.1; done
  grep -qF "$engine" "$scratch/video.log" || fail "Start in the installed program did not load its engine from the package"
  kill -TERM "$player"
  # Wait with a deadline: a program that ignores SIGTERM fails here rather than hangs.
  for _ in $(seq 1 100); do kill -0 "$player" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$player" 2>/dev/null; then
    fail "the installed program did not end within 10 s of SIGTERM"
    kill -KILL "$player"
  else
    wait "$player"; status=$?
    [ $status -eq 0 ] || fail "the installed program ended with $status after SIGTERM"
  fi
else
  fail "the installed program showed no window 'Video' within 20 s"
  kill -KILL "$player"
fi
wait "$player" 2>/dev/null
player=""
[ -s "$scratch/video.log" ] && { echo "program output:"; cat "$scratch/video.log"; }

if [ $failures -eq 0 ]; then echo "package checks passed"; exit 0; fi
echo "$failures package check(s) failed"; exit 1

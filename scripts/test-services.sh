# Sourced by scripts/test.sh: starts and stops what the tests need around them.
#   start_test_services DIR      a private X server with a window manager and a sound server
#   stop_test_services           stops all of them
#   start_pipewire_services DIR  PipeWire in place of that sound server (call after the above)
#   stop_pipewire_services       stops it; PULSE_SERVER points at PulseAudio again
# Exports DISPLAY, PULSE_SERVER, HOME and the XDG folders for the run.

_svc_pids=()
_pw_pids=()
_pulse_server=""

_free_display() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { echo "$n"; return; }
  done
  echo 99
}

start_test_services() {
  local dir=$1
  mkdir -p "$dir"/{home,config,cache,data,runtime,pulse}
  chmod 700 "$dir/runtime" "$dir/pulse"
  export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
  export XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/runtime"
  export PULSE_RUNTIME_PATH="$dir/pulse" PULSE_STATE_PATH="$dir/pulse"
  unset XDG_CURRENT_DESKTOP QT_QPA_PLATFORMTHEME SESSION_MANAGER
  # The players under test never reach the user's own session bus (its screen saver, its media
  # controls); the tests that need a bus start a private one.
  unset DBUS_SESSION_BUS_ADDRESS

  local d; d=$(_free_display)
  # The player follows the desktop's DPI, here the server's resolution; Xvfb's own default
  # is 100, a desktop's X server says 96.
  Xvfb ":$d" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  _svc_pids+=($!)
  export DISPLAY=":$d"
  local i
  for i in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  openbox >"$dir/openbox.log" 2>&1 &
  _svc_pids+=($!)

  cat >"$dir/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/native
load-module module-null-sink sink_name=testsink sink_properties=device.description=TestSink
set-default-sink testsink
PA
  printf 'autospawn = no\n' >"$dir/pulse/client.conf"
  export PULSE_CLIENTCONFIG="$dir/pulse/client.conf"
  pulseaudio -n -F "$dir/pulse.pa" --exit-idle-time=-1 --daemonize=no --system=false \
    --disallow-exit --log-target=file:"$dir/pulse.log" >/dev/null 2>&1 &
  _svc_pids+=($!)
  export PULSE_SERVER="unix:$dir/pulse/native"
  for i in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  # An idle null sink sleeps in long blocks and delays a new stream by a second or more;
  # a silent stream keeps it awake so the tests see real start-up latencies.
  pacat --raw --latency-msec=20 --client-name=keepalive </dev/zero >/dev/null 2>&1 &
  _svc_pids+=($!)
  for i in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
}

# Debian 12's desktops play through PipeWire: its daemon, the WirePlumber session manager
# (links streams to sinks, keeps the default sink) and pipewire-pulse, which speaks the
# PulseAudio protocol our player and pactl/parec use. Headless and as any user, they need a
# runtime folder and a session bus; both are private to the run. The null sink carries the
# PulseAudio server's name, testsink, so the tests record it the same way.
start_pipewire_services() {
  local dir=$1 i
  mkdir -p "$dir"/{runtime,config/pipewire/pipewire.conf.d}
  chmod 700 "$dir/runtime"
  # The graph runs at 44.1 kHz as the PulseAudio server does (PipeWire's default is 48 kHz),
  # so the tests' tones and the monitor they record cross no resampler on the way.
  printf 'context.properties = {\n    default.clock.rate = 44100\n}\n' \
    >"$dir/config/pipewire/pipewire.conf.d/rate.conf"
  # WirePlumber's Bluetooth part asks logind which seat is active and, where there is no
  # systemd (containers, CI runners), fails and takes WirePlumber down with it. The tests play
  # on a null sink; no seat decides anything there.
  mkdir -p "$dir/config/wireplumber/bluetooth.lua.d"
  printf 'bluez_monitor.properties["with-logind"] = false\n' \
    >"$dir/config/wireplumber/bluetooth.lua.d/60-without-logind.lua"
  _pulse_server=$PULSE_SERVER
  local bus="$dir/runtime/bus"
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus" >"$dir/dbus.log" 2>&1 &
  _pw_pids+=($!)
  for i in $(seq 1 50); do [ -S "$bus" ] && break; sleep 0.1; done
  _pipewire_part "$dir" pipewire &
  _pw_pids+=($!)
  # Its clients give up at once when its socket is not there yet.
  for i in $(seq 1 50); do [ -S "$dir/runtime/pipewire-0" ] && break; sleep 0.1; done
  local program
  for program in wireplumber pipewire-pulse; do
    _pipewire_part "$dir" "$program" &
    _pw_pids+=($!)
  done
  export PULSE_SERVER="unix:$dir/runtime/pulse/native"
  for i in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl load-module module-null-sink sink_name=testsink \
    sink_properties=device.description=TestSink >/dev/null || return 1
  pactl set-default-sink testsink
  # WirePlumber has taken over once the sink it keeps as the default is ours.
  for i in $(seq 1 100); do
    [ "$(pactl get-default-sink 2>/dev/null)" = testsink ] && break
    sleep 0.1
  done
  [ "$(pactl get-default-sink 2>/dev/null)" = testsink ] || return 1
  # Its null sink idles as PulseAudio's does; the same silent stream keeps it awake.
  pacat --raw --latency-msec=20 --client-name=keepalive </dev/zero >/dev/null 2>&1 &
  _pw_pids+=($!)
}

_pipewire_part() {  # DIR PROGRAM: runs one part of the PipeWire stack in the run's session
  # pipewire-pulse, like PulseAudio, puts its socket in PULSE_RUNTIME_PATH when set.
  unset PULSE_SERVER PULSE_RUNTIME_PATH PULSE_STATE_PATH PIPEWIRE_REMOTE DISPLAY WAYLAND_DISPLAY
  export XDG_RUNTIME_DIR="$1/runtime" XDG_CONFIG_HOME="$1/config" XDG_STATE_HOME="$1/config"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$1/runtime/bus"
  exec "$2" >"$1/$2.log" 2>&1
}

stop_pipewire_services() {
  local p
  for p in "${_pw_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${_pw_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  _pw_pids=()
  # An if, not &&: under set -e (the bench scripts) a false test here would end the exit trap
  # before the X and sound servers are stopped.
  if [ -n "$_pulse_server" ]; then export PULSE_SERVER=$_pulse_server; fi
}

stop_test_services() {
  stop_pipewire_services
  local p
  for p in "${_svc_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${_svc_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  _svc_pids=()
}

#!/usr/bin/env bash
# Starts or stops a private PulseAudio for the device tests: two null sinks
# (the default and a spare one to select), a sine source and a silent one, in
# a runtime folder of the build tree.
set -euo pipefail
action="$1"
dir="$2"
export XDG_RUNTIME_DIR="$dir"
case "$action" in
  start)
    mkdir -p "$dir"
    chmod 700 "$dir"
    pulseaudio --kill >/dev/null 2>&1 || true
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n --disallow-exit \
      --log-target=file:"$dir/pulse.log" \
      -L module-native-protocol-unix \
      -L "module-null-sink sink_name=korvo_null" \
      -L "module-null-sink sink_name=korvo_spare" \
      -L "module-sine-source source_name=korvo_sine frequency=440" \
      -L "module-null-source source_name=korvo_silence"
    for _ in $(seq 1 50); do
      pactl info >/dev/null 2>&1 && break
      sleep 0.1
    done
    pactl set-default-source korvo_sine
    pactl set-default-sink korvo_null
    ;;
  stop)
    pulseaudio --kill >/dev/null 2>&1 || true
    ;;
esac

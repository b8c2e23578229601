#!/bin/sh
# Playback figures of the book player: time from Play to sound, CPU share of one core and peak
# memory while a 64 kbps MP3 book plays. Builds the benchmark in Release (build-bench/), makes a
# two-chapter book of 64 kbps MP3 files with GStreamer, and plays it to a PulseAudio null sink
# started here on a private runtime folder (the real sound server is not touched).
#   bench/player-bench.sh [seconds to measure, default 30]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-30}
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALEWICK_BUILD_BENCH=ON \
      -DTALEWICK_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target player_playback_bench >/dev/null

work=$(mktemp -d)
trap 'kill "$pulse" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/book"
length=$((seconds + 30))
for n in 1 2; do
  # 44.1 kHz mono speech-band noise, 64 kbps constant bit rate, as LibriVox's 64 kbps files.
  gst-launch-1.0 -q audiotestsrc wave=pink-noise volume=0.3 num-buffers=$((length * 44100 / 1024)) \
    samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 ! audioconvert \
    ! lamemp3enc target=bitrate bitrate=64 cbr=true ! filesink location="$work/book/chapter_0${n}_64kb.mp3"
done
printf 'chapter_01_64kb.mp3\r\nchapter_02_64kb.mp3\r\n' >"$work/book/Playlist.m3u"

HOME="$work" XDG_RUNTIME_DIR="$work" PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/state" \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no --disable-shm=yes \
  --log-level=error -L "module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
  -L "module-null-sink sink_name=bench_null rate=44100" &
pulse=$!
for _ in $(seq 100); do [ -S "$work/native" ] && break; sleep 0.1; done

echo "64 kbps MP3, $(stat -c %s "$work/book/chapter_01_64kb.mp3") bytes for ${length} s; measuring ${seconds} s"
PULSE_SERVER="unix:$work/native" build-bench/bin/player_playback_bench "$work/book" "$seconds"
echo "reference: cpu_one_core below 2 %"

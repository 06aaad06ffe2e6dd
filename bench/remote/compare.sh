#!/usr/bin/env bash
# The remote terminal against the same scene run locally, in one run: the
# Release player shows 200 dots moved 10,000 times a second, once drawn by
# the game's own program (bench/remote/game) and once streamed as single
# MoveSprite commands by a game server on the loopback interface
# (bench/remote/stream_server.py) to `zadovidovar --remote`. The sides take
# turns on one virtual display with Mesa's software renderer (llvmpipe).
# A preloaded frame meter (frame_meter.c) counts the frames the player
# presents and the player's processor time (all its threads) over the same
# window of each run. Prints the median of each figure, the remote / local
# ratios, the server's own figures and the machine's load.
#   bench/remote/compare.sh [runs] [seconds]   (default 3 runs of 10 s each)
# Environment: PLAYER (default build/release/zadovidovar/zadovidovar, the
# Release build: cmake -S . -B build/release -G Ninja
# -DCMAKE_BUILD_TYPE=Release && ninja -C build/release zadovidovar),
# SHOTS=<folder> to keep the last frame of the first run of each side as
# local.png and remote.png. Needs xvfb-run, cc, protoc and /usr/bin/python3
# with python3-websockets and python3-protobuf.
set -euo pipefail
cd "$(dirname "$0")/../.."

runs="${1:-3}"
seconds="${2:-10}"
warmup=2
player="${PLAYER:-build/release/zadovidovar/zadovidovar}"
game="bench/remote/game"

if [ ! -x "$player" ]; then
  echo "missing $player: build the Release player (see the head of $0)" >&2
  exit 2
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy

tmp="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

cc -O2 -shared -fPIC -o "$tmp/frame_meter.so" bench/remote/frame_meter.c -ldl
mkdir -p "$tmp/py"
protoc -I vozorode-protocol/proto --python_out="$tmp/py" vozorode-protocol/proto/vozorode_wire.proto
limit=$((warmup + seconds + 30))

# measure <output file> <shot file or ""> <player arguments...>; what the
# player prints goes to <output file>.log.
measure() {
  local out="$1" shot="$2"
  shift 2
  BENCH_OUT="$out" BENCH_SHOT="$shot" BENCH_WARMUP="$warmup" BENCH_SECONDS="$seconds" \
    LD_PRELOAD="$tmp/frame_meter.so" timeout "$limit" "$player" "$@" >"$out.log" 2>&1 || true
}

remote_run() {
  local i="$1" shot="$2"
  /usr/bin/python3 bench/remote/stream_server.py "$tmp/py" >"$tmp/server.$i" 2>>"$tmp/server.log" &
  server_pid=$!
  local port=""
  for _ in $(seq 100); do
    port="$(awk '$1 == "PORT" { print $2; exit }' "$tmp/server.$i")"
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "the stream server did not start:" >&2
    cat "$tmp/server.log" >&2
    exit 1
  fi
  measure "$tmp/remote.$i" "$shot" --remote "ws://127.0.0.1:$port/" "$game"
  # The server ends when the terminal goes; it is stopped if it does not.
  for _ in $(seq 50); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq "$runs"); do
  local_shot="" remote_shot=""
  if [ "$i" = 1 ] && [ -n "${SHOTS:-}" ]; then
    local_shot="$tmp/local.ppm"
    remote_shot="$tmp/remote.ppm"
  fi
  measure "$tmp/local.$i" "$local_shot" "$game"
  remote_run "$i" "$remote_shot"
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# The value after `key` in file $1.
figure() {
  [ -f "$1" ] || return 0
  awk -v key="$2" '{ for (i = 1; i < NF; i++) if ($i == key) { print $(i + 1); exit } }' "$1"
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
    else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

median_of() {
  for i in $(seq "$runs"); do figure "$tmp/$1.$i" "$2"; done | median
}

ratio() {
  if [ "$1" = "-" ] || [ "$2" = "-" ]; then echo "-"; return; fi
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'
}

row() {
  local r l
  r=$(median_of remote "$2")
  l=$(median_of local "$2")
  printf '%-14s %10s %10s %14s\n' "$1" "$r" "$l" "$(ratio "$r" "$l")"
}

echo "200 sprites, 10000 moves/s; median of $runs runs of ${seconds} s after ${warmup} s"
printf '%-14s %10s %10s %14s\n' figure remote local "remote/local"
row "frames/s" fps
row "cpu ms/frame" cpu_ms
for side in remote local; do
  printf '%s cpu ms/frame by run:' "$side"
  for i in $(seq "$runs"); do printf ' %s' "$(figure "$tmp/$side.$i" cpu_ms)"; done
  echo
done
printf 'server: %s moves/s sent, %s ms of processor a second (median)\n' \
  "$(median_of server moves_per_s)" "$(median_of server cpu_ms_per_s)"
echo "load average before: $load_before, after: $load_after ($(nproc) processors)"
for side in local remote; do
  if [ ! -f "$tmp/$side.1" ]; then
    echo "no figures from the $side side; the player said:" >&2
    tail -20 "$tmp/$side.1.log" >&2 || true
  fi
done

if [ -n "${SHOTS:-}" ]; then
  mkdir -p "$SHOTS"
  for side in local remote; do
    [ -f "$tmp/$side.ppm" ] || continue
    /usr/bin/python3 - "$tmp/$side.ppm" "$SHOTS/$side.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
magic, size, depth, pixels = data.split(b"\n", 3)
w, h = map(int, size.split())
rows = b"".join(b"\0" + pixels[y * w * 3:(y + 1) * w * 3] for y in range(h))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
open(sys.argv[2], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
  done
  echo "last frames: $SHOTS/local.png $SHOTS/remote.png"
fi

#!/usr/bin/env bash
# Times a whole run of a program that only prints 1, headless, through the
# Release player beside Lua 5.4's `print(1)` and LÖVE's trivial start, in
# the same run, and prints each side's best wall and processor time of
# `runs` and the player's ratios. A peer that is not installed is skipped.
# LÖVE's game is a main.lua that only quits (an empty one never ends), so
# it starts, shows its first frame and ends. It needs a display: without
# one it gets an Xvfb of its own, started once and not counted.
#   bench/startup/compare.sh [runs]    best of `runs` (default 10)
# Needs the Release player of scripts/play.sh (build/release), or
# PLAYER=path/to/zadovidovar.
set -euo pipefail
cd "$(dirname "$0")/../.."

runs="${1:-10}"
player="${PLAYER:-build/release/zadovidovar/zadovidovar}"
if [ ! -x "$player" ]; then
  echo "missing $player: build it with scripts/play.sh (or set PLAYER)" >&2
  exit 2
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"; [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
mkdir -p "$tmp/game" "$tmp/love"
echo 'PRINT 1' >"$tmp/game/main.bas"
echo 'love.event.quit()' >"$tmp/love/main.lua"

# Best wall and best processor (user plus system) seconds of `runs` runs of
# the command, as "wall cpu". The two bests may come from different runs.
best_times() {
  local best_wall="" best_cpu=""
  for _ in $(seq "$runs"); do
    local t wall cpu
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    wall=$(echo "$t" | awk '{print $1}')
    cpu=$(echo "$t" | awk '{print $2 + $3}')
    if [ -z "$best_wall" ] || [ "$(echo "$wall < $best_wall" | bc -l)" = 1 ]; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || [ "$(echo "$cpu < $best_cpu" | bc -l)" = 1 ]; then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}

# The player headless: no display and no video driver named.
headless() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@"
}

out=$(headless "$player" "$tmp/game" 2>"$tmp/err")
if [ "$out" != "1" ]; then
  echo "the player printed '$out' (standard error: $(cat "$tmp/err"))" >&2
  exit 1
fi

printf '%-8s %8s %8s %12s %12s\n' run wall_s cpu_s player/wall player/cpu
read -r pw pc < <(best_times headless "$player" "$tmp/game")
printf '%-8s %8.3f %8.3f\n' player "$pw" "$pc"

peer() {
  local name="$1"
  shift
  local w c
  read -r w c < <(best_times "$@")
  printf '%-8s %8.3f %8.3f %12.2f %12.2f\n' "$name" "$w" "$c" \
    "$(echo "$pw / $w" | bc -l)" "$(echo "$pc / $c" | bc -l)"
}

if command -v lua5.4 >/dev/null; then
  peer lua5.4 lua5.4 -e 'print(1)'
else
  echo "lua5.4: not installed (scripts/install-deps.sh --bench)"
fi

if command -v love >/dev/null; then
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    peer love timeout -s KILL 60 love "$tmp/love"
  elif command -v Xvfb >/dev/null; then
    # One X server for every run, so only LÖVE's own start is timed.
    display=":$((100 + RANDOM % 800))"
    Xvfb "$display" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    DISPLAY="$display" peer love timeout -s KILL 60 love "$tmp/love"
  else
    echo "love: no display and no Xvfb"
  fi
else
  echo "love: not installed (scripts/install-deps.sh --bench)"
fi

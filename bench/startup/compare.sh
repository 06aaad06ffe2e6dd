#!/usr/bin/env bash
# Times whole runs of a program that only prints 1 through the Release
# player, headless and with its window, beside Lua 5.4's `print(1)` and
# LÖVE's trivial start with its window off and on, all in the same run, and
# prints each side's best wall and processor time of `runs` and the ratios of
# like with like: the player headless beside Lua and beside LÖVE without a
# window, the player with its window beside LÖVE with its window (and, for
# reference, the player headless beside LÖVE with a window). A peer that is
# not installed is skipped.
# LÖVE's game is a main.lua that only quits (an empty one never ends), so
# it starts, shows its first frame and ends; without a window its conf.lua
# sets `t.window = false`. The player with a window opens its default screen,
# prints into it and ends. Window runs need a display: without one they get
# an Xvfb of their own, started once and not counted; runs without a window
# never see a display.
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
mkdir -p "$tmp/game" "$tmp/love" "$tmp/love-nowindow"
echo 'PRINT 1' >"$tmp/game/main.bas"
echo 'love.event.quit()' >"$tmp/love/main.lua"
cp "$tmp/love/main.lua" "$tmp/love-nowindow/main.lua"
echo 'function love.conf(t) t.window = false end' >"$tmp/love-nowindow/conf.lua"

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

# Without a display: none inherited and no video driver named.
headless() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@"
}

# With a display: the caller's, or one Xvfb for every run, so only the
# programs' own start is timed.
windowed=()
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  windowed=(env -u SDL_VIDEODRIVER)
elif command -v Xvfb >/dev/null; then
  display=":$((100 + RANDOM % 800))"
  Xvfb "$display" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  windowed=(env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "DISPLAY=$display")
else
  echo "no display and no Xvfb: the runs with a window are skipped"
fi

out=$(headless "$player" "$tmp/game" 2>"$tmp/err")
if [ "$out" != "1" ]; then
  echo "the player printed '$out' (standard error: $(cat "$tmp/err"))" >&2
  exit 1
fi
if [ ${#windowed[@]} -gt 0 ] && ! "${windowed[@]}" "$player" "$tmp/game" >/dev/null 2>"$tmp/err"; then
  echo "the player with a window failed (standard error: $(cat "$tmp/err"))" >&2
  exit 1
fi

declare -A wall cpu
# Times the command under `name`.
measure() {
  local name="$1"
  shift
  read -r "wall[$name]" "cpu[$name]" < <(best_times "$@")
  printf '%-16s %8.3f %8.3f\n' "$name" "${wall[$name]}" "${cpu[$name]}"
}

printf '%-16s %8s %8s\n' run wall_s cpu_s
measure player headless "$player" "$tmp/game"
[ ${#windowed[@]} -gt 0 ] && measure player+window "${windowed[@]}" "$player" "$tmp/game"
if command -v lua5.4 >/dev/null; then
  measure lua5.4 headless lua5.4 -e 'print(1)'
else
  echo "lua5.4: not installed (scripts/install-deps.sh --bench)"
fi
if command -v love >/dev/null; then
  measure love headless timeout -s KILL 60 love "$tmp/love-nowindow"
  [ ${#windowed[@]} -gt 0 ] && measure love+window "${windowed[@]}" timeout -s KILL 60 love "$tmp/love"
else
  echo "love: not installed (scripts/install-deps.sh --bench)"
fi

# The player's ratio beside a peer, when both were timed.
ratio() {
  local mine="$1" peer="$2"
  [ -n "${wall[$mine]:-}" ] && [ -n "${wall[$peer]:-}" ] || return 0
  awk -v name="$mine / $peer" -v mw="${wall[$mine]}" -v pw="${wall[$peer]}" \
    -v mc="${cpu[$mine]}" -v pc="${cpu[$peer]}" 'function q(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
    BEGIN { printf "%-30s %8s %8s\n", name, q(mw, pw), q(mc, pc) }'
}
echo
printf '%-30s %8s %8s\n' ratio wall cpu
ratio player lua5.4
ratio player love
ratio player+window love+window
ratio player love+window

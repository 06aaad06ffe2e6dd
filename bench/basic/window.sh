#!/usr/bin/env bash
# The interpreter benchmarks of bench/basic/programs as a game meets them:
# through the Release player headless, and with a window open (the same
# program behind a SCREEN statement, which also starts the sprite tick
# thread, as in every game), beside Lua 5.4 (the programs' .lua, state in
# locals as its users write it). The three sides are taken in turn, `runs`
# rounds, so a machine whose speed drifts moves them alike; each prints the
# median processor time (user plus system, whole process) and the ratios
# window / headless, window / Lua and headless / Lua. Opening a window costs
# the same whatever runs in it (loading the renderer, about a third of a
# second with Mesa's software renderer); the first row, "none", is a
# program of one assignment, and "net" is window / headless with that row
# taken off both sides: the cost of running the program with a window open.
# With a window PRINT writes on the screen, so each program's last line,
# PRINT <result>, writes its result to a file of the game folder instead;
# headless, window and Lua must agree.
#   bench/basic/window.sh [runs]    (default 5)
# Needs the player of the Release bench build (build/bench, scripts/test.sh
# --bench) or PLAYER=path/to/zadovidovar, lua5.4 and, without a display,
# xvfb-run (Mesa's software renderer, as bench/player/compare.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

runs="${1:-5}"
player="${PLAYER:-build/bench/zadovidovar/zadovidovar}"
lua="$(command -v lua5.4 || true)"
programs="bench/basic/programs"

if [ ! -x "$player" ]; then
  echo "missing $player: build it with scripts/test.sh --bench (or set PLAYER)" >&2
  exit 2
fi
if [ -z "$lua" ]; then
  echo "missing lua5.4: install it with scripts/install-deps.sh --bench" >&2
  exit 2
fi
# One virtual display for every run, started once and not counted.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Processor seconds of one run of the command; standard output goes to $1.
cpu_of() {
  local out="$1"
  shift
  local t
  t=$( { TIMEFORMAT='%3U+%3S'; time "$@" >"$out" 2>"$tmp/err"; } 2>&1 )
  echo "$t" | bc -l
}

# Median of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

headless() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@"
}

# On the virtual display, whatever video driver the caller's tests use.
windowed() {
  env -u SDL_VIDEODRIVER "$@"
}

# Numbers are compared by value: the languages write them differently.
normalise() {
  awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^-?[0-9.]+([eE][-+]?[0-9]+)?$/) $i = sprintf("%.10g", $i); print }' "$1"
}

# The game folder $2 holding program $1, its result written to result.txt,
# behind the statements $3 (may be empty).
make_game() {
  mkdir -p "$2"
  {
    [ -n "$3" ] && printf '%s\n' "$3"
    sed '$ s/^PRINT \(.*\)$/OPEN "result.txt" FOR OUTPUT AS #1\nPRINT #1, \1\nCLOSE #1/' "$1"
  } >"$2/main.bas"
}

# Prints "headless window lua" median processor seconds of the program
# file $2 as workload $1, the sides in turn; Lua only with a third argument.
times_of() {
  make_game "$2" "$tmp/$1-headless" ""
  make_game "$2" "$tmp/$1-window" "SCREEN 640, 480"
  : >"$tmp/h" && : >"$tmp/w" && : >"$tmp/l"
  for _ in $(seq "$runs"); do
    cpu_of "$tmp/out" headless "$player" "$tmp/$1-headless" >>"$tmp/h"
    cpu_of "$tmp/out" windowed "$player" "$tmp/$1-window" >>"$tmp/w"
    if [ -n "${3:-}" ]; then cpu_of "$tmp/lua.out" "$lua" "$3" >>"$tmp/l"; else echo 0 >>"$tmp/l"; fi
  done
  echo "$(median <"$tmp/h")" "$(median <"$tmp/w")" "$(median <"$tmp/l")"
}

ratio() {
  echo "$1 / $2" | bc -l
}

status=0
printf '%-8s %10s %10s %8s %9s %9s %9s %9s\n' \
  workload headless_s window_s lua_s win/head net win/lua head/lua
printf 'X = 1\nPRINT X\n' >"$tmp/none.bas"
read -r nh nw _ < <(times_of none "$tmp/none.bas")
printf '%-8s %10.3f %10.3f\n' none "$nh" "$nw"
for name in loop fib strings array; do
  read -r th tw tl < <(times_of "$name" "$programs/$name.bas" "$programs/$name.lua")
  for side in headless window; do
    result="$tmp/$name-$side/result.txt"
    if [ ! -f "$result" ] || [ "$(normalise "$result")" != "$(normalise "$tmp/lua.out")" ]; then
      echo "$name ($side): result '$(cat "$result" 2>/dev/null)', lua '$(cat "$tmp/lua.out")'" >&2
      status=1
    fi
  done
  net=$(ratio "($tw - $nw)" "($th - $nh)")
  printf '%-8s %10.3f %10.3f %8.3f %9.2f %9.2f %9.2f %9.2f\n' "$name" "$th" "$tw" "$tl" \
    "$(ratio "$tw" "$th")" "$net" "$(ratio "$tw" "$tl")" "$(ratio "$th" "$tl")"
done
exit "$status"

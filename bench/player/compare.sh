#!/usr/bin/env bash
# Runs the player's benchmark games (bench/player/games) through the real
# player's run with a measuring graphics stack (player_run), the same
# workloads in LÖVE 11.4 (bench/player/love) and in a minimal SDL2 + OpenGL
# program (sdl_gl_run, the floor), taking the sides in turn on one virtual
# display with Mesa's software renderer (llvmpipe), and prints the median of
# each figure and the ratios player / LÖVE and player / minimal GL.
#   bench/player/compare.sh [runs]    (default 3 runs of each side)
# Needs the Release build of scripts/test.sh --bench (build/bench) and
# xvfb-run. Without LÖVE (Debian's love, which scripts/install-deps.sh
# --bench installs) only the player's figures are printed.
#
# Figures: pset - 100,000 PSET a frame, frames drawn a second (LÖVE plots
# into an ImageData, its fastest way; "points" draws one batch of points);
# sprites - 20,000 sprites moved by a behaviour, frames a second and
# processor milliseconds of the whole process a frame, and the set-up cost
# of one SET SPRITE and one SHOW SPRITE (LÖVE moves a SpriteBatch); setup -
# the player only: one SET SPRITE creating a sprite with a behaviour, 1,000
# and then 20,000 of them inside one frame while the tick runs; tilemap
# - a scrolling map of 16-pixel tiles, processor milliseconds a frame (LÖVE
# draws a SpriteBatch of the visible tiles); text - 1,000 LOCATE and GPRINT
# a frame in the 8-pixel font (LÖVE: love.graphics.print in an 8-pixel
# font), and shapes - 2,500 LINE and 2,500 CIRCLE a frame (LÖVE: line and
# circle outlines), both as fast as the program goes: the program's own
# frames a second, the frames presented a second, processor milliseconds
# and the peak resident memory, and how many of the screenshots taken 0.4 s
# apart differ from the one before; moved - 4,000, 16,000 and 64,000
# sprites that the program moves itself once a frame (one behaviour
# defined, none running), processor microseconds of the whole process per
# sprite and frame, and how much that grows from 4,000 to 64,000 sprites
# (LÖVE moves a SpriteBatch).
set -euo pipefail
cd "$(dirname "$0")/../.."

runs="${1:-3}"
player="build/bench/bench/player/player_run"
floor="build/bench/bench/player/sdl_gl_run"
games="bench/player/games"
love_games="bench/player/love"

for program in "$player" "$floor"; do
  if [ ! -x "$program" ]; then
    echo "missing $program: build it with scripts/test.sh --bench" >&2
    exit 2
  fi
done
# One virtual display for both sides, started once.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
love="$(command -v love || true)"
[ -n "$love" ] || echo "love not found: printing the player's figures only" >&2

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The value after `key` in the output of run number $2 of side $1.
figure() {
  awk -v key="$3" '{ for (i = 1; i < NF; i++) if ($i == key) { print $(i + 1); exit } }' \
    "$tmp/$1.$2"
}

# Median of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
    else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for i in $(seq "$runs"); do
  for game in pset sprites tilemap text shapes moved; do
    "$player" "$games/$game" >"$tmp/player-$game.$i" 2>/dev/null || true
    if [ -n "$love" ]; then
      "$love" "$love_games/$game" >"$tmp/love-$game.$i" 2>/dev/null || true
    fi
  done
  [ -n "$love" ] && "$love" "$love_games/pset" points >"$tmp/love-points.$i" 2>/dev/null || true
  "$player" "$games/sprite_setup" >"$tmp/player-setup.$i" 2>/dev/null || true
  "$floor" pset >"$tmp/gl-pset.$i" 2>/dev/null || true
  "$floor" sprites >"$tmp/gl-sprites.$i" 2>/dev/null || true
  "$floor" tilemap "$games/tilemap" >"$tmp/gl-tilemap.$i" 2>/dev/null || true
done

# The median of figure `key` over the runs of `side`, or "-".
median_of() {
  if [ "$1" = "-" ] || { [ "${1#love}" != "$1" ] && [ -z "$love" ]; }; then
    echo "-"
    return
  fi
  for i in $(seq "$runs"); do figure "$1" "$i" "$2"; done | median
}

ratio() {
  if [ "$1" = "-" ] || [ "$2" = "-" ]; then echo "-"; return; fi
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'
}

# Processor microseconds per sprite and frame of size $3 in run $2 of side
# $1: the "cpu_s" of the figures line that follows "moved <size> frames <n>".
per_sprite() {
  awk -v size="$3" '
    $1 == "moved" && $2 == size { frames = $4; found = 1; next }
    found && $1 == "frames" { for (i = 1; i < NF; i++) if ($i == "cpu_s")
      printf "%.3f\n", $(i + 1) * 1e6 / (size * frames); exit }' "$tmp/$1.$2"
}

per_sprite_median() {
  if [ "${1#love}" != "$1" ] && [ -z "$love" ]; then echo "-"; return; fi
  for i in $(seq "$runs"); do per_sprite "$1" "$i" "$2"; done | median
}

# row <workload> <figure> <player side> <player key> <love side> <love key>
#     <minimal GL side> <minimal GL key>
row() {
  local p l g
  p=$(median_of "$3" "$4")
  l=$(median_of "$5" "$6")
  g=$(median_of "$7" "$8")
  printf '%-8s %-19s %9s %9s %9s %8s %8s\n' "$1" "$2" "$p" "$l" "$g" "$(ratio "$p" "$l")" \
    "$(ratio "$p" "$g")"
}

printf '%-8s %-19s %9s %9s %9s %8s %8s\n' workload figure player love "min GL" "p/love" "p/GL"
row pset "frames/s" player-pset program_fps love-pset fps gl-pset fps
row pset "frames/s (points)" player-pset program_fps love-points fps - -
row pset "presented frames/s" player-pset fps - - - -
row sprites "frames/s" player-sprites fps love-sprites fps gl-sprites fps
row sprites "cpu ms/frame" player-sprites cpu_ms love-sprites cpu_ms gl-sprites cpu_ms
row sprites "SET SPRITE us" player-sprites set_sprite_us - - - -
row sprites "SHOW SPRITE us" player-sprites show_sprite_us - - - -
row setup "1k SET SPRITE us" player-setup set_sprite_1000_us - - - -
row setup "20k SET SPRITE us" player-setup set_sprite_20000_us - - - -
row tilemap "frames/s" player-tilemap fps love-tilemap fps gl-tilemap fps
row tilemap "cpu ms/frame" player-tilemap cpu_ms love-tilemap cpu_ms gl-tilemap cpu_ms
for game in text shapes; do
  row "$game" "program frames/s" player-$game program_fps love-$game fps - -
  row "$game" "presented frames/s" player-$game fps love-$game fps - -
  row "$game" "cpu ms/frame" player-$game cpu_ms love-$game cpu_ms - -
  row "$game" "peak RSS MB" player-$game peak_rss_mb love-$game peak_rss_mb - -
  row "$game" "screenshots" player-$game shots - - - -
  row "$game" "... distinct" player-$game distinct - - - -
done
# The player shows what it draws: presented frames against the program's own
# frames (at most the display's 60).
for game in text shapes; do
  awk -v p="$(median_of player-$game fps)" -v q="$(median_of player-$game program_fps)" \
    -v g="$game" 'BEGIN { m = q < 60 ? q : 60; if (m > 0 && p != "-")
      printf "%s: presented / min(program, 60) = %.2f\n", g, p / m }'
done
for size in 4000 16000 64000; do
  p=$(per_sprite_median player-moved "$size")
  l=$(per_sprite_median love-moved "$size")
  printf '%-8s %-19s %9s %9s %9s %8s %8s\n' moved "cpu us/sprite ${size}" "$p" "$l" - \
    "$(ratio "$p" "$l")" -
done
p=$(ratio "$(per_sprite_median player-moved 64000)" "$(per_sprite_median player-moved 4000)")
l=$(ratio "$(per_sprite_median love-moved 64000)" "$(per_sprite_median love-moved 4000)")
printf '%-8s %-19s %9s %9s %9s %8s %8s\n' moved "growth 64k / 4k" "$p" "$l" - - -

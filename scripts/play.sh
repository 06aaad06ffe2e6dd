#!/usr/bin/env bash
# Installs what is missing, builds the player optimised and runs it:
#   scripts/play.sh path/to/game        (a folder with main.vodad or main.bas,
#                                        or a .rorozaduv bundle)
# A build newer than every source file and the dependency list starts at
# once, without installing, configuring or building.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
player="$build/zadovidovar/zadovidovar"
stamp="$build/.play-built"

# The first file changed since the last build of this script, if any. The
# build trees, git's data, the fetched fonts, texts and the example games'
# own files are no input of the build.
changed_since_build() {
  find "$root" \
    \( -path "$root/build" -o -path "$root/.git" -o -path "$root/.cache" \
       -o \( -path "$root/examples/*" -type d \) \) -prune \
    -o -type f -newer "$stamp" ! -name '*.md' -print -quit
}

if [ -x "$player" ] && [ -f "$stamp" ] && [ -z "$(changed_since_build)" ]; then
  exec "$player" "$@"
fi

# Taken before the build, so a file changed while it runs counts as changed.
mkdir -p "$build"
touch "$stamp.new"
bash "$root/scripts/install-deps.sh" >&2
# The build's own output goes to standard error, so standard output carries
# only what the game prints.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVZ_BUILD_TESTS=OFF >&2
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >&2
mv "$stamp.new" "$stamp"
exec "$player" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds the player optimised and runs it:
#   scripts/play.sh path/to/game        (a folder with main.vodad or main.bas,
#                                        or a .rorozaduv bundle)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
# The build's own output goes to standard error, so standard output carries
# only what the game prints.
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVZ_BUILD_TESTS=OFF >&2
cmake --build "$root/build/release" -j "$(nproc)" >&2
player="$root/build/release/zadovidovar/zadovidovar"
exec "$player" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds the player optimised and runs it:
#   scripts/play.sh path/to/game        (a folder with main.vodad or main.bas,
#                                        or a .rorozaduv bundle)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVZ_BUILD_TESTS=OFF
cmake --build "$root/build/release" -j "$(nproc)"
player="$root/build/release/zadovidovar/zadovidovar"
if [ ! -x "$player" ]; then
  echo "The player executable is not part of this build yet." >&2
  exit 2
fi
exec "$player" "$@"

#!/bin/sh
# The player starts without SDL, SDL_mixer and ALSA: every function of
# theirs it calls goes through src/lazy. Names the functions to add there
# when one links straight to its library.
#   lazy_libraries_test.sh <player executable>
set -eu
player="$1"
needed=$(readelf -d "$player" | grep NEEDED | grep -E 'libSDL2|libasound' || true)
if [ -n "$needed" ]; then
  echo "The player links these at start:"
  echo "$needed"
  echo "Add these functions to zadovidovar/src/lazy/lazy_functions.inc:"
  nm -D --undefined-only "$player" | grep -E ' (SDL_|Mix_|snd_)' || true
  exit 1
fi
echo "No lazily loaded library is linked at start"

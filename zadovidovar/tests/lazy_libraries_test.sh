#!/bin/sh
# The player starts without the libraries of src/lazy: every function of
# theirs it calls goes through src/lazy. Names the functions to add there
# when one links straight to its library.
#   lazy_libraries_test.sh <player executable>
set -eu
player="$1"
needed=$(readelf -d "$player" | grep NEEDED | grep -E 'libSDL2|libasound|libcrypto|libssl|libfreetype|libtiff|libstb|libwebp|libzstd|libpng|libre2' || true)
if [ -n "$needed" ]; then
  echo "The player links these at start:"
  echo "$needed"
  echo "Add these functions to zadovidovar/src/lazy/lazy_functions.inc:"
  nm -D --undefined-only "$player" | grep -E ' (SDL_|Mix_|snd_|SSL|OPENSSL|EVP_|ERR_|BIO_|X509|FT_|TIFF|stb|WebP|ZSTD_|png_|_ZN3re2)' || true
  exit 1
fi
echo "No lazily loaded library is linked at start"

#!/usr/bin/env bash
# Fetches the built-in font families that no Debian package ships, as WOFF2
# files from the npm registry's @fontsource packages (their Latin subsets),
# with each package's licence, into .cache/fonts, where the font registry of
# an uninstalled build looks and from which `cmake --install` copies them.
# Safe to run again: a family already present is not fetched. Offline, it
# warns and the player falls back to its default font for those families.
set -uo pipefail
cd "$(dirname "$0")/.."
dest="${VZ_FONT_CACHE:-.cache/fonts}"
registry="https://registry.npmjs.org"

# package version | file in the player | file in the package
fonts=(
  "source-sans-3 5.3.2|SourceSans3-Regular.woff2|source-sans-3-latin-400-normal.woff2"
  "source-sans-3 5.3.2|SourceSans3-Bold.woff2|source-sans-3-latin-700-normal.woff2"
  "source-sans-3 5.3.2|SourceSans3-Italic.woff2|source-sans-3-latin-400-italic.woff2"
  "source-code-pro 5.3.1|SourceCodePro-Regular.woff2|source-code-pro-latin-400-normal.woff2"
  "source-code-pro 5.3.1|SourceCodePro-Bold.woff2|source-code-pro-latin-700-normal.woff2"
  "source-code-pro 5.3.1|SourceCodePro-Italic.woff2|source-code-pro-latin-400-italic.woff2"
  "press-start-2p 5.3.0|PressStart2P-Regular.woff2|press-start-2p-latin-400-normal.woff2"
  "vt323 5.3.0|VT323-Regular.woff2|vt323-latin-400-normal.woff2"
  "silkscreen 5.3.0|Silkscreen-Regular.woff2|silkscreen-latin-400-normal.woff2"
  "silkscreen 5.3.0|Silkscreen-Bold.woff2|silkscreen-latin-700-normal.woff2"
  "bangers 5.3.0|Bangers-Regular.woff2|bangers-latin-400-normal.woff2"
  "permanent-marker 5.3.0|PermanentMarker-Regular.woff2|permanent-marker-latin-400-normal.woff2"
)

mkdir -p "$dest" || { echo "warning: cannot create $dest; fonts not fetched" >&2; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
offline=0
for entry in "${fonts[@]}"; do
  IFS='|' read -r pkg_version target source <<<"$entry"
  read -r pkg version <<<"$pkg_version"
  license="$dest/$pkg.LICENSE"
  [ -s "$dest/$target" ] && [ -s "$license" ] && continue
  unpacked="$work/$pkg-$version/package"
  if [ ! -d "$unpacked" ]; then
    # One failed download means no registry: the rest would only wait too.
    if [ "$offline" -ne 0 ]; then
      failed=1
      continue
    fi
    mkdir -p "$work/$pkg-$version"
    if ! curl -fsSL --retry 2 --connect-timeout 15 --max-time 120 \
        -o "$work/$pkg-$version.tgz" "$registry/@fontsource/$pkg/-/$pkg-$version.tgz" ||
       ! tar -xzf "$work/$pkg-$version.tgz" -C "$work/$pkg-$version"; then
      echo "warning: could not fetch @fontsource/$pkg@$version" >&2
      failed=1
      offline=1
      continue
    fi
  fi
  if [ ! -s "$unpacked/files/$source" ] || [ ! -s "$unpacked/LICENSE" ]; then
    echo "warning: @fontsource/$pkg@$version lacks files/$source or LICENSE" >&2
    failed=1
    continue
  fi
  # Copied beside the final name first, so a cut-short copy is never used.
  cp "$unpacked/files/$source" "$dest/$target.part" && mv "$dest/$target.part" "$dest/$target"
  cp "$unpacked/LICENSE" "$license.part" && mv "$license.part" "$license"
done
if [ "$failed" -ne 0 ]; then
  echo "warning: some built-in fonts are missing; the player draws them with its default font" >&2
fi
exit 0

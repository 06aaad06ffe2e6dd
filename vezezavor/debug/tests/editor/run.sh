#!/usr/bin/env bash
# Runs dap_client_test.js with the protocol's reference test client, which
# npm installs once into the scratch folder. Without Node, npm or a reachable
# registry the test is skipped (status 77), never failed.
#   run.sh <player> <scratch folder>
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
player="$1"
scratch="$2"
mkdir -p "$scratch"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "node or npm missing: skipped"
  exit 77
fi
modules="$scratch/node_modules"
if [ ! -d "$modules/@vscode/debugadapter-testsupport" ]; then
  if ! (cd "$scratch" && timeout 300 npm install --no-audit --no-fund --silent \
        @vscode/debugadapter-testsupport@1.68.0 >/dev/null 2>&1); then
    echo "the test client could not be installed: skipped"
    exit 77
  fi
fi
exec timeout 240 node "$here/dap_client_test.js" "$modules" "$player" "$scratch"

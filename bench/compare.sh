#!/usr/bin/env bash
# Runs the language workloads through the interpreter and the same programs
# through Lua 5.4 in one go, checks that both print the same result, and
# prints each time and the ratio.
#   bench/compare.sh [runs]    best of `runs` (default 3) for each side
# Needs the Release build of scripts/test.sh --bench (build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-3}"
driver="build/bench/bench/basic/basic_run"
lua="$(command -v lua5.4 || true)"
programs="bench/basic/programs"

if [ ! -x "$driver" ]; then
  echo "missing $driver: build it with scripts/test.sh --bench" >&2
  exit 2
fi
if [ -z "$lua" ]; then
  echo "missing lua5.4: install it with scripts/install-deps.sh --bench" >&2
  exit 2
fi

# Best processor time (user plus system) in seconds of `runs` runs: the
# machine may be busy with other work, which wall time would count. The last
# run's output goes to $1.
best_time() {
  local out="$1"
  shift
  local best=""
  for _ in $(seq "$runs"); do
    local t
    t=$( { TIMEFORMAT='%U+%S'; time "$@" >"$out"; } 2>&1 )
    t=$(echo "$t" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

# Numbers are compared by value: the two languages write them differently
# (30000000 and 3e+07).
normalise() {
  awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^-?[0-9.]+([eE][-+]?[0-9]+)?$/) $i = sprintf("%.10g", $i); print }' "$1"
}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
status=0
printf '%-10s %10s %10s %8s\n' workload basic_s lua_s ratio
for name in loop fib strings array; do
  tb=$(best_time "$tmp/basic.out" "$driver" "$programs/$name.bas")
  tl=$(best_time "$tmp/lua.out" "$lua" "$programs/$name.lua")
  if [ "$(normalise "$tmp/basic.out")" != "$(normalise "$tmp/lua.out")" ]; then
    echo "$name: results differ: basic '$(cat "$tmp/basic.out")' lua '$(cat "$tmp/lua.out")'" >&2
    status=1
  fi
  printf '%-10s %10.3f %10.3f %8.2f\n' "$name" "$tb" "$tl" "$(echo "$tb / $tl" | bc -l)"
done
exit "$status"

#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh          AddressSanitizer + UndefinedBehaviorSanitizer build
#   scripts/test.sh --tsan   ThreadSanitizer build
#   scripts/test.sh --fuzz   builds the libFuzzer targets with clang (not run)
#   scripts/test.sh --bench  builds the Google Benchmark programs, optimised (not run)
# Extra arguments after the mode go to ctest (e.g. -R Value).
set -euo pipefail
cd "$(dirname "$0")/.."
mode="asan"
case "${1:-}" in
  --tsan) mode="tsan"; shift ;;
  --fuzz) mode="fuzz"; shift ;;
  --bench) mode="bench"; shift ;;
esac
if [ "$mode" = bench ]; then
  bash scripts/install-deps.sh --bench
else
  bash scripts/install-deps.sh
fi

jobs="$(nproc)"
dir="build/$mode"
case "$mode" in
  asan)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DVZ_SANITIZE="address,undefined" ;;
  tsan)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DVZ_SANITIZE="thread" ;;
  fuzz)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_FUZZ=ON -DVZ_SANITIZE="address,undefined"
    cmake --build "$dir" -j "$jobs"
    echo "Fuzz targets are in $dir (run one with: <target> -max_total_time=60)"
    exit 0 ;;
  bench)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=ON
    cmake --build "$dir" -j "$jobs"
    echo "Benchmarks are in $dir/bench"
    exit 0 ;;
esac

cmake --build "$dir" -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$PWD/scripts/tsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
# Every C++ file keeps the repository's clang-format style, so it stays that way.
unformatted=()
while IFS= read -r f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done < <(git ls-files '*.cpp' '*.hpp' '*.h')
if [ ${#unformatted[@]} -ne 0 ]; then
  echo "These files do not match .clang-format (run clang-format -i on them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "Formatting: every C++ file matches .clang-format"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"

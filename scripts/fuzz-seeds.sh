#!/usr/bin/env bash
# Builds the seed corpus of each fuzz target from the test fixtures, under
# build/fuzz/seeds/<target>/ (a mode byte first where the harness takes one).
#   bash scripts/fuzz-seeds.sh && build/fuzz/vezezavor/builder/vezezavor_source_fuzz \
#       build/fuzz/seeds/vezezavor_source_fuzz -max_total_time=600
set -euo pipefail
cd "$(dirname "$0")/.."
out="build/fuzz/seeds"
rm -rf "$out"

seed() {  # seed <target> <name> <mode byte or ""> <file or -> [text]
  local dir="$out/$1"
  mkdir -p "$dir"
  {
    if [ -n "$3" ]; then printf "\\x$3"; fi
    if [ "$4" = - ]; then printf '%s' "$5"; else cat "$4"; fi
  } > "$dir/$2"
}

for file in vezezavor/parser/tests/corpus/*.bas examples/*/main.bas; do
  name="$(echo "$file" | tr '/' '_')"
  seed vezezavor_source_fuzz "$name" "" "$file"
  seed vezezavor_program_fuzz "$name" "" "$file"
done
seed vezezavor_source_fuzz import "" - $'IMPORT "lib"\nPRINT X\n\x00X = 1\n'
seed vezezavor_program_fuzz strings "" - $'S$ = "ab"\nFOR I = 1 TO 5\nS$ = S$ + REPLACE$(S$, "a", "bb")\nNEXT I\nPRINT LEN(S$)\n'

for file in vezezavor/graphics_bus/tests/fixtures/game/*.json vezezavor/graphics_bus/tests/fixtures/game/levels/*.json; do
  seed vezezavor_map_palette_fuzz "map_$(basename "$file")" 00 "$file"
  seed vezezavor_map_palette_fuzz "layer_$(basename "$file")" 02 "$file"
  seed vezezavor_json_fuzz "$(basename "$file")" "" "$file"
done
seed vezezavor_map_palette_fuzz palette 01 - '{"palette": ["#000000", "#ff8800", "rgba(1,2,3,0.5)", 7]}'
seed vezezavor_json_fuzz values "" - '{"a": [1, 2.5, -3e9, "x\u00e9", true, null, {"b": {}}], "c": ""}'

seed vaduvozovi_audio_files_fuzz bank 00 vaduvozovi/tests/fixtures/music.qxm
seed vaduvozovi_audio_files_fuzz instrument 01 - '{"name": "lead", "layers": [{"wave": "square", "volume": 0.8, "detune": 3, "octave": 0}], "envelope": {"attack": 0.01, "decay": 0.1, "sustain": 0.6, "release": 0.2}, "filter": {"type": "lowpass", "cutoff": 2000, "resonance": 1}}'
seed vaduvozovi_audio_files_fuzz mml 02 - 'T140 L8 O4 V12 @2 C D E F G4. A16 B > C < [CEG]4 R4 ML C D MS E F MN'
echo "Seeds are in $out"

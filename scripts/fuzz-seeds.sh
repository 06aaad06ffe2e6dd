#!/usr/bin/env bash
# Builds the seed corpus of each fuzz target from the test fixtures, under
# build/fuzz/seeds/<target>/ (a mode byte first where the harness takes one).
#   bash scripts/fuzz-seeds.sh && build/fuzz/vezezavor/builder/vezezavor_source_fuzz \
#       build/fuzz/seeds/vezezavor_source_fuzz -max_total_time=600
# The sound clip target's decoders write a line for every broken frame they
# skip; -close_fd_mask=2 keeps them out of the log (libFuzzer's own report
# still shows).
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
for file in vozorode/wgsl/tests/fixtures/*.wgsl vezezavor/shader/tests/fixtures/*.wgsl; do
  seed vozorode_wgsl_translate_fuzz "$(echo "$file" | tr '/' '_')" "" "$file"
done
for file in vezezavor/builder/tests/fixtures/definitions_shader.bas; do
  seed vezezavor_shader_wgsl_fuzz "$(basename "$file")" 00 "$file"
done
seed vezezavor_shader_wgsl_fuzz body 01 - $'USE NUMBER speed DEFAULT 2\nUSE COLOR tint DEFAULT RGB(1, 0.5, 0)\nUSE IMAGE mask\nWHEN DRAWING\nw = sin(uv.x * speed + time) - -1\nc = sample(mask, px(screen.x, 2)) : k = mix(c, tint, step(0.5, w))\nSET COLOR = rgba(k.rgb * c.a, clamp(w, 0, 1) / 2)\nEND WHEN'

for file in vozorode/engine/tests/fixtures/*; do
  seed vezezavor_image_size_fuzz "$(basename "$file")" "" "$file"
done

# Sound clips: the example's WAV, the other forms SDL2_mixer decodes made
# with sox, and MPEG audio frames of silence (sox writes no MP3).
sounds="$out/vaduvozovi_sound_load_fuzz"
seed vaduvozovi_sound_load_fuzz coin.wav "" examples/sound/sounds/coin.wav
if command -v sox >/dev/null; then
  tone=(synth 0.05 sine 440)
  sox -n -r 8000 -b 8 -c 1 "$sounds/u8_mono.wav" "${tone[@]}"
  sox -n -r 22050 -e ima-adpcm -c 1 "$sounds/adpcm.wav" "${tone[@]}"
  sox -n -r 44100 -e floating-point -b 32 -c 2 "$sounds/float.wav" "${tone[@]}"
  sox -n -r 44100 -c 2 "$sounds/tone.ogg" "${tone[@]}"
  sox -n -r 44100 -c 1 "$sounds/tone.flac" "${tone[@]}"
fi
mp3_frames() {  # <header bytes as \x escapes> <frame length> <count>
  for _ in $(seq "$3"); do printf "$1"; head -c $(($2 - 4)) /dev/zero; done
}
mp3_frames '\xff\xfb\x90\x44' 417 4 > "$sounds/layer3_128k.mp3"
mp3_frames '\xff\xf3\x18\xc4' 36 6 > "$sounds/mpeg2_8k_mono.mp3"
{ printf 'ID3\x03\x00\x00\x00\x00\x00\x0a'; head -c 10 /dev/zero; mp3_frames '\xff\xfb\x90\x44' 417 2; } \
  > "$sounds/id3_layer3.mp3"
echo "Seeds are in $out"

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

# Wire payloads, written as hexadecimal; `frame` puts one in a graphics frame.
seed_hex() {  # seed_hex <target> <name> <hex>
  mkdir -p "$out/$1"
  printf "$(echo "$3" | tr -d ' ' | sed 's/\(..\)/\\x\1/g')" > "$out/$1/$2"
}
frame() {  # frame <hex payload>: flags 02, channel 1, request id 7
  local payload="${1// /}"
  local n=$(( ${#payload} / 2 ))
  printf '0201070000%02x%02x%02x%02x%s' $((n & 255)) $((n >> 8 & 255)) $((n >> 16 & 255)) \
    $((n >> 24)) "$payload"
}
gfx_seeds=(
  "pset:8A 01 06 08 0A 10 14 18 0F"
  "begin_frame:22 00"
  "empty_batch:E2 03 00"
  "unassigned:C8 03 01"
  "batch:E2 03 0E 0A 05 8A 01 02 08 01 0A 05 92 01 02 08 02"
  "bad_utf8:8A 03 04 0A 02 C3 28"
  "sprite:E2 01 26 08 F0 A2 04 15 00 00 C0 3F 3A 0A 0D 00 00 80 3F 15 00 00 00 40 58 AC 02 68 01 7A 0A 1D 00 00 00 41 25 00 00 00 41"
  "tilemap:E2 04 26 08 80 02 10 02 18 01 3A 0C 04 05 FF FF FF FF FF FF FF FF FF 01 42 08 08 04 12 02 04 05 18 64 4D 00 00 00 80 50 01"
  "behavior:B2 02 56 0A 01 42 12 1F 12 1D 0A 0B 0A 09 09 00 00 00 00 00 00 0C 40 12 0E 22 0C 0A 01 53 11 00 00 00 00 00 00 00 40 12 30 2A 2E 12 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40 1A 18 1A 16 09 00 00 00 00 00 00 F0 3F 10 FB FF FF FF FF FF FF FF FF 01 18 07"
  "pattern:BA 02 2D 0A 01 50 12 0E 0A 0C 0A 04 77 61 6C 6B 12 04 0A 02 08 05 12 16 12 14 0A 0B 32 09 09 00 00 00 00 00 00 E0 3F 12 05 58 20 3E 20 31 18 01"
  "shader:BA 04 18 08 81 80 04 12 00 1A 08 0A 01 61 15 00 00 80 3F 22 06 0A 01 74 12 01 69"
  "put_image:B2 01 16 1A 01 74 2D 00 00 00 3F 5A 04 08 05 18 09 72 04 0A 02 01 02 72 00"
  "print:8A 03 0C 0A 06 68 C3 A9 6C 6C 6F 30 00 38 01"
  "update:EA 03 18 0A 0B 08 01 15 00 00 00 40 40 00 62 00 0A 09 08 02 6A 05 0D 00 00 80 3F"
  "group:CB 03 08 01 CC 03 22 00"
)
for entry in "${gfx_seeds[@]}"; do
  seed_hex vozorode_wire_fuzz "payload_${entry%%:*}" "${entry#*:}"
  seed_hex vozorode_wire_fuzz "frame_${entry%%:*}" "$(frame "${entry#*:}")"
done
audio_seeds=(
  "stop_all:4A 00"
  "play_wav:2A 0F 0A 01 61 10 01 1D 00 00 00 3F 25 00 00 80 BF"
  "stop_wav_one:3A 02 0A 00"
  "load_data:1A 0B 0A 01 73 12 04 41 41 41 41 18 03"
  "events_on:32 0F 22 08 00 00 C0 3F 00 00 40 40 25 00 00 80 40"
  "note:6A 09 0A 02 43 34 28 AC 02 20 07"
  "skipped:C2 02 00 4A 00"
)
for entry in "${audio_seeds[@]}"; do
  seed_hex vaduvozovi_wire_fuzz "${entry%%:*}" "${entry#*:}"
done
echo "Seeds are in $out"

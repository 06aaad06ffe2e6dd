#!/usr/bin/env python3
"""The audio wire format against another protocol-buffers implementation.

Python's protocol-buffers runtime, with the classes protoc generates from the
same .proto file, encodes a table of commands that our decoder must convert to
the commands the probe expects, and decodes the events our encoder writes.

    interop_test.py <probe executable> <folder of the generated _pb2 modules>
"""

import subprocess
import sys

sys.path.insert(0, sys.argv[2])
import vaduvozovi_wire_pb2 as pb  # noqa: E402


def command(**member):
    return pb.AudioCommandProto(**member)


COMMANDS = {
    "play_wav": command(play_wav=pb.PlayWavCmd(name="boom", looping=True, volume=0.5, pan_x=-1.0)),
    "play_mp3": command(play_mp3=pb.PlayMp3Cmd(name="m", events_on=[1.5, 3.0])),
    "stop_every_wav": command(stop_wav=pb.StopWavCmd()),
    "stop_one_wav": command(stop_wav=pb.StopWavCmd(name="")),
    "load_data": command(load_audio_data=pb.LoadAudioDataCmd(
        name="s", data="AAAA", format=-1, hash="h")),
    "note": command(play_note=pb.PlayNoteCmd(
        note="C4", velocity=0.75, instrument=3, duration_ms=250, channel=300)),
    "sound": command(play_sound=pb.PlaySoundCmd(frequency=440.0, duration_ticks=18.2)),
    "fade": command(fade_music=pb.FadeMusicCmd(song_name="s", direction="in", duration_secs=2.0)),
    "beep": command(beep=pb.BeepCmd()),
    "bank": command(load_instrument_bank=pb.LoadInstrumentBankCmd(json='{"a": "é"}')),
}

# Each event the probe writes: the member it must decode to and checks of it.
EVENTS = {
    "ready": ("ready", lambda e: e.ByteSize() == 0),
    "position": ("music_position", lambda e: e.position_ticks == 300),
    "cue": ("mp3_cue", lambda e: (e.name, e.timestamp) == ("a", 1.5)),
    "load_error": ("sound_load_error", lambda e: (e.name, e.message) == ("a", "b")),
    "cache_miss": ("cache_miss", lambda e: e.hash == "h"),
    "playing": ("playing_state", lambda e: (e.name, e.playing) == ("x", True)),
    "length": ("music_length", lambda e: (e.song_name, e.length_ticks) == ("song", 4000000000)),
}


def run(probe, mode, stdin=""):
    done = subprocess.run([probe, mode], input=stdin, capture_output=True, text=True, check=False)
    if done.stderr:
        sys.stderr.write(done.stderr)
    return done.stdout.splitlines()


def main():
    probe = sys.argv[1]
    passed = failed = 0

    lines = "".join(f"{name} {message.SerializeToString().hex() or '-'}\n"
                    for name, message in COMMANDS.items())
    answers = run(probe, "commands", lines)
    for name in COMMANDS:
        if f"ok {name}" in answers:
            passed += 1
        else:
            failed += 1
            print(f"command {name}: " + next((a for a in answers if f" {name}:" in a), "no answer"))

    written = dict(line.split(" ", 1) for line in run(probe, "events"))
    for name, (member, check) in EVENTS.items():
        hex_bytes = written.get(name)
        event = pb.AudioEventProto.FromString(bytes.fromhex("" if hex_bytes in (None, "-")
                                                            else hex_bytes))
        if hex_bytes is not None and event.WhichOneof("event") == member \
                and check(getattr(event, member)):
            passed += 1
        else:
            failed += 1
            print(f"event {name}: read back as {event}")

    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

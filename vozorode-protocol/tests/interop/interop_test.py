#!/usr/bin/env python3
"""The graphics wire format against another protocol-buffers implementation.

Python's protocol-buffers runtime, with the classes protoc generates from the
same .proto file, encodes a table of commands that our decoder must convert to
the commands the probe expects, and decodes the events our encoder writes.

    interop_test.py <probe executable> <folder of the generated _pb2 modules>
"""

import subprocess
import sys

sys.path.insert(0, sys.argv[2])
import vozorode_wire_pb2 as pb  # noqa: E402


def command(**member):
    return pb.GfxCommandProto(**member)


def vv(**value):
    return pb.VariantValueProto(**value)


COMMANDS = {
    "pset": command(pset=pb.PsetCmd(x=10, y=20, color=15)),
    "pset_layer": command(pset=pb.PsetCmd(x=-3, layer=300)),
    "line": command(line=pb.LineCmd(x1=-5, y1=2, x2=7, y2=-9, color=-1, is_box=True, fill=0)),
    "window": command(create_window=pb.CreateWindowCmd(
        width=640, height=480, scale_x=2.0, scale_y=1.5, title="DuzivIRORE", fullscreen=True)),
    "print": command(print=pb.PrintCmd(text="héllo ✓", word_wrap=True, rate=0, layer=0)),
    "load_hash": command(load_texture=pb.LoadTextureCmd(name="hero", hash="abc", slot=300)),
    "load_empty_data": command(load_texture=pb.LoadTextureCmd(name="x", data="")),
    "sprite": command(set_sprite=pb.SetSpriteCmd(
        id=70000, x=1.5, y=-2.25, texture="s", frame=0, scale=pb.Point2F(x=2, y=3), layer=300,
        visible=True, bbox=pb.BBoxF(x1=1, y1=2, x2=3, y2=4))),
    "tilemap": command(create_tilemap=pb.CreateTilemapCmd(
        layer_id=256, width=2, height=1, tiles=[1, -1],
        animations=[pb.TilemapAnimationProto(base_tile=1, frames=[1, 2], frame_time_ms=100)],
        speed_fps=0)),
    "cls": command(cls=pb.ClsCmd(effect=9, speed=30)),
    "shader": command(set_sprite_shader=pb.SetSpriteShaderCmd(
        id=65537, shader="",
        params=[pb.ShaderParamEntry(name="a", value=1.0), pb.ShaderParamEntry(name="a", value=2.0)],
        image_params=[pb.ShaderImageParamEntry(name="t", image_name="img")])),
    "put_image": command(put_image=pb.PutImageCmd(
        x=1, y=2, texture="t", alpha=0.5, region=pb.Rect(x1=5, x2=9),
        map=[pb.MapRowProto(tiles=[1, 2]), pb.MapRowProto()])),
    "batch": command(batch=pb.BatchCmd(commands=[
        command(begin_frame=pb.BeginFrameCmd()), command(pset=pb.PsetCmd(x=1)),
        command(end_frame=pb.EndFrameCmd())])),
    "behavior": command(define_behavior=pb.DefineBehaviorCmd(name="B", commands=[
        pb.BehaviorCmdProto(move=pb.BMoveCmd(
            x=vv(fixed=pb.FixedValue(value=3.5)),
            y=vv(param_ref=pb.ParamRefValue(name="S", default_value=2)))),
        pb.BehaviorCmdProto(shake=pb.BShakeCmd(amplitude=vv(
            variance_int=pb.VarianceIntValue(base=1, low=-5, high=7, nonzero=True)))),
        pb.BehaviorCmdProto(shader=pb.BShaderCmd(shader="g", param="")),
    ])),
    "pattern": command(define_pattern=pb.DefinePatternCmd(name="P", is_loop=True, steps=[
        pb.PatternStepDefProto(behavior_step=pb.PatternBehaviorStep(
            name="walk", mode=pb.PatternStepModeProto(duration=pb.DurationMode(ticks=5)))),
        pb.PatternStepDefProto(command_step=pb.PatternCommandStep(
            cmd=pb.PatternCmdDefProto(fade=pb.FadeCmd(speed=0.0)), when_condition="")),
    ])),
    "sprite_update": command(sprite_state_update=pb.SpriteStateUpdateCmd(updates=[
        pb.SpriteStateUpdateEntryProto(id=1, x=2, flip_x=False, texture="")])),
    "mutation": command(register_mutation_coords=pb.RegisterMutationCoordsCmd(
        var_name="M", coords=[pb.Point2I(x=-3, y=4)])),
    "boundary": command(add_boundary=pb.AddBoundaryCmd(tag="wall", x1=0.5, layer=0, solid=True)),
    "reset": command(reset_graphics=pb.ResetGraphicsCmd()),
    "palette": command(set_palette=pb.SetPaletteCmd(index=300, r=511, g=1, b=2, a=255)),
}


def has(member, field):
    return member.HasField(field)


# Each event the probe writes: the member it must decode to and checks of it.
EVENTS = {
    "ack": ("ack", lambda e: e.ByteSize() == 0),
    "ready": ("ready", lambda e: (e.width, e.height, e.is_mobile) == (800, 600, True)
              and e.cache_manifest["abc"].name == "hero.png"
              and e.cache_manifest["abc"].type == "image"
              and (e.cache_manifest["abc"].size, e.cache_manifest["abc"].cached_at) == (12, 99)),
    "ready_zero": ("ready", lambda e: has(e, "width") and e.width == 0
                   and not has(e, "height") and not has(e, "is_mobile")
                   and len(e.cache_manifest) == 0),
    "mouse_move": ("mouse_move", lambda e: (e.x, e.y) == (-1, 7)),
    "key_down": ("key_down", lambda e: (e.key, e.scancode, e.modifiers) == ("é", 4, 1)),
    "error": ("error", lambda e: e.message == "boom" and e.operation == "LoadTexture"
              and has(e, "operation") and not has(e, "friendly_message")
              and has(e, "hint") and e.hint == ""),
    "pixels": ("pixels_ready", lambda e: (e.request_id, e.width, e.height, e.pixels)
               == (7, 1, 1, b"\x01\x02\x03\x04")),
    "axis": ("gamepad_axis", lambda e: (e.id, e.axis, e.value) == (1, 2, -0.5)),
    "mutation": ("mutation_update", lambda e: e.var_name == "M"
                 and [(p.x, p.y) for p in e.coords] == [(-5, 1 << 40)]),
    "manifest": ("cache_manifest", lambda e: list(e.assets.keys()) == [""]
                 and e.assets[""].ByteSize() == 0),
    "transition": ("transition_started", lambda e: (e.layer, e.effect) == (3, "MELT")),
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
        event = pb.GfxEventProto.FromString(bytes.fromhex("" if hex_bytes in (None, "-")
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

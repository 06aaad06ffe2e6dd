#!/usr/bin/env python3
"""The remote side of the remote benchmark: a game server on the loopback
interface that streams sprite moves to one remote terminal.

It speaks the remote-terminal protocol as the tests' scripted server does
(vezezavor/remote_client/testing/remote_server.py): one transport frame per
binary WebSocket message, graphics commands as GfxCommandProto on channel 1.
The generated module vozorode_wire_pb2 must be importable (give its folder as
the first argument). The port is printed as "PORT <n>" on the first line.

After the terminal's first text message it opens a 640x480 screen, sends
the dot picture (bench/remote/game/gfx/dot.png) with its bytes, shows 200
dots, then sends --rate MoveSprite commands a second, each in its own
message: move number m moves dot m mod 200 to the place the local game
(bench/remote/game/main.bas) gives it. When the terminal goes it prints
"#server moves_per_s R cpu_ms_per_s C" (its own processor time) and ends.
"""

import argparse
import asyncio
import base64
import os
import struct
import sys
import time

HEADER = struct.Struct("<BBII")
COUNT = 200


def frame(payload):
    return HEADER.pack(0, 1, 0, len(payload)) + payload


def place(i, m):
    return 10 + (i * 37 + (m // COUNT) * 2) % 620, 10 + (i * 53) % 460


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("modules", nargs="+")
    parser.add_argument("--rate", type=int, default=10000)
    args = parser.parse_args()
    for folder in args.modules:
        sys.path.insert(0, folder)
    import vozorode_wire_pb2 as gfx_pb2  # noqa: E402
    import websockets  # noqa: E402

    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "game", "gfx", "dot.png"), "rb") as f:
        dot = base64.b64encode(f.read()).decode("ascii")

    def command(**fields):
        message = gfx_pb2.GfxCommandProto(**fields)
        return frame(message.SerializeToString())

    # A MoveSprite frame for every (dot, round) pair is built once: the
    # server's own cost stays in sending, not in encoding.
    move = gfx_pb2.GfxCommandProto()
    done = asyncio.Event()
    figures = {}

    async def drain(ws):
        try:
            async for _ in ws:
                pass
        except websockets.ConnectionClosed:
            pass

    async def serve(ws, path=None):
        reading = asyncio.ensure_future(drain(ws))
        try:
            # The terminal speaks first (its cache manifest).
            first = await ws.recv()
            while not isinstance(first, str):
                first = await ws.recv()
            await ws.send(command(create_window=gfx_pb2.CreateWindowCmd(
                width=640, height=480, title="remote bench")))
            await ws.send(command(load_texture=gfx_pb2.LoadTextureCmd(name="dot", data=dot)))
            for i in range(COUNT):
                x, y = place(i, 0)
                await ws.send(command(set_sprite=gfx_pb2.SetSpriteCmd(
                    id=i, x=x, y=y, texture="dot", visible=True)))
            sent = 0
            start = time.monotonic()
            cpu = time.process_time()
            while True:
                due = int((time.monotonic() - start) * args.rate)
                while sent < due:
                    i = sent % COUNT
                    x, y = place(i, sent)
                    move.move_sprite.id = i
                    move.move_sprite.x = x
                    move.move_sprite.y = y
                    await ws.send(frame(move.SerializeToString()))
                    sent += 1
                await asyncio.sleep(0.002)
        except websockets.ConnectionClosed:
            pass
        finally:
            if "start" in locals():
                seconds = time.monotonic() - start
                figures["moves_per_s"] = sent / seconds if seconds > 0 else 0
                figures["cpu_ms_per_s"] = (time.process_time() - cpu) * 1000 / seconds if seconds > 0 else 0
            reading.cancel()
            done.set()

    async def run():
        async with websockets.serve(serve, "127.0.0.1", 0, max_size=None) as server:
            print("PORT", server.sockets[0].getsockname()[1], flush=True)
            await done.wait()
        print("#server moves_per_s %.0f cpu_ms_per_s %.0f" % (
            figures.get("moves_per_s", 0), figures.get("cpu_ms_per_s", 0)), flush=True)

    asyncio.run(run())


if __name__ == "__main__":
    main()

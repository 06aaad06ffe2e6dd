#!/usr/bin/env python3
"""A game server on the loopback interface for the remote terminal's tests.

It speaks the remote-terminal protocol (one transport frame per binary
WebSocket message) with the graphics and audio wire messages, whose
generated modules vozorode_wire_pb2 and vaduvozovi_wire_pb2 must be
importable (give their folders as the first arguments). The port it listens
on is printed as "PORT <n>" on the first line of standard output.

Each connection plays the steps of the --script file (a JSON list), then
keeps reading until the terminal goes away. Steps:
  {"text": "..."}                          a text message
  {"gfx": {...}, "id": 7, "flags": 2}      a GfxCommandProto (JSON form) on channel 1
  {"audio": {...}, "id": 8, "flags": 2}    an AudioCommandProto on channel 2
  {"frame": {"channel": 3, "flags": 0, "id": 0, "payload": "hex"}}
  {"raw": "hex"}                           any binary message
  {"big": n}                               a binary message of n bytes
  {"wait": {...}, "timeout": 10}           until a received message has these members
  {"sleep": 0.1}, {"ping": true}, {"close": true}, {"drop": true}
  {"flood": {...gfx...}, "count": n}       n graphics commands, as fast as they go
  {"flood_frame": {...frame...}, "count": n}   n frames as in "frame", as fast
Everything received is appended to the --log file, one JSON object a line:
the connection's path first, then each message, then {"kind": "closed"}.
With --silent the server accepts connections and never answers; with
--cert and --key it serves wss://.
"""

import argparse
import asyncio
import json
import ssl
import struct
import sys
import time

HEADER = struct.Struct("<BBII")


def frame(channel, flags, request_id, payload):
    return HEADER.pack(flags, channel, request_id, len(payload)) + payload


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("modules", nargs="+")
    parser.add_argument("--script")
    parser.add_argument("--log")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    for folder in args.modules:
        sys.path.insert(0, folder)
    from google.protobuf import json_format  # noqa: E402
    import vaduvozovi_wire_pb2 as audio_pb2  # noqa: E402
    import vozorode_wire_pb2 as gfx_pb2  # noqa: E402
    import websockets  # noqa: E402

    steps = []
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            steps = json.load(f)
    received = []
    arrived = asyncio.Condition()

    def log(entry):
        if args.log:
            with open(args.log, "a", encoding="utf-8") as out:
                out.write(json.dumps(entry, sort_keys=True) + "\n")

    def describe(message):
        if isinstance(message, str):
            return {"kind": "text", "text": message}
        entry = {"kind": "binary", "hex": message.hex()}
        if len(message) < HEADER.size:
            return entry
        flags, channel, request_id, length = HEADER.unpack_from(message)
        entry.update(flags=flags, channel=channel, id=request_id)
        payload = message[HEADER.size:HEADER.size + length]
        kind = {1: gfx_pb2.GfxEventProto, 2: audio_pb2.AudioEventProto}.get(channel)
        if kind is not None:
            event = kind()
            event.ParseFromString(payload)
            entry["event"] = json_format.MessageToDict(event)
        return entry

    def matches(entry, wanted):
        for key, value in wanted.items():
            if isinstance(value, dict):
                if not isinstance(entry.get(key), dict) or not matches(entry[key], value):
                    return False
            elif entry.get(key) != value:
                return False
        return True

    def command(step, key, message_type, channel):
        message = json_format.ParseDict(step[key], message_type())
        return frame(channel, step.get("flags", 0), step.get("id", 0),
                     message.SerializeToString())

    async def reader(ws):
        try:
            async for message in ws:
                entry = describe(message)
                log(entry)
                async with arrived:
                    received.append(entry)
                    arrived.notify_all()
        except websockets.ConnectionClosed:
            pass
        log({"kind": "closed"})

    async def play(ws):
        for step in steps:
            if "text" in step:
                await ws.send(step["text"])
            elif "gfx" in step:
                await ws.send(command(step, "gfx", gfx_pb2.GfxCommandProto, 1))
            elif "audio" in step:
                await ws.send(command(step, "audio", audio_pb2.AudioCommandProto, 2))
            elif "frame" in step:
                f = step["frame"]
                await ws.send(frame(f["channel"], f.get("flags", 0), f.get("id", 0),
                                    bytes.fromhex(f.get("payload", ""))))
            elif "raw" in step:
                await ws.send(bytes.fromhex(step["raw"]))
            elif "big" in step:
                await ws.send(bytes(step["big"]))
            elif "wait" in step:
                deadline = time.monotonic() + step.get("timeout", 20)
                async with arrived:
                    while not any(matches(e, step["wait"]) for e in received):
                        left = deadline - time.monotonic()
                        if left <= 0:
                            log({"kind": "timeout", "wait": step["wait"]})
                            return
                        try:
                            await asyncio.wait_for(arrived.wait(), left)
                        except asyncio.TimeoutError:
                            pass
            elif "sleep" in step:
                await asyncio.sleep(step["sleep"])
            elif "ping" in step:
                await ws.ping()
            elif "close" in step:
                await ws.close()
                return
            elif "drop" in step:
                ws.transport.abort()
                return
            elif "flood_frame" in step:
                f = step["flood_frame"]
                data = frame(f["channel"], f.get("flags", 0), f.get("id", 0),
                             bytes.fromhex(f.get("payload", "")))
                for _ in range(step["count"]):
                    await ws.send(data)
            elif "flood" in step:
                message = json_format.ParseDict(step["flood"], gfx_pb2.GfxCommandProto())
                data = frame(1, 0, 0, message.SerializeToString())
                for _ in range(step["count"]):
                    await ws.send(data)

    async def serve(ws, path=None):
        if path is None:
            path = ws.request.path if hasattr(ws, "request") else ws.path
        log({"kind": "connect", "path": path})
        reading = asyncio.ensure_future(reader(ws))
        try:
            await play(ws)
        except websockets.ConnectionClosed:
            pass
        await reading

    async def silent(reader_stream, writer_stream):
        await reader_stream.read()
        writer_stream.close()

    async def run():
        if args.silent:
            server = await asyncio.start_server(silent, "127.0.0.1", 0)
            print("PORT", server.sockets[0].getsockname()[1], flush=True)
            await asyncio.Future()
        context = None
        if args.cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(args.cert, args.key)
        async with websockets.serve(serve, "127.0.0.1", 0, ssl=context,
                                    max_size=None) as server:
            print("PORT", server.sockets[0].getsockname()[1], flush=True)
            await asyncio.Future()

    asyncio.run(run())


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Hostile peers against the Release player, on the loopback interface.

Each scenario starts a game server (the tests' remote_server.py) or a
purchase server (below) that misbehaves, runs the player against it, sends
SIGTERM or SIGINT once the scenario is under way, and prints one line: the
seconds from the signal to the player's end, its status, its peak resident
set, and the control bytes (C0 but line feed, DEL, C1) in all it printed.
  bench/remote/hostile_peers.py [scenario ...]   (default: all)
Environment: PLAYER (default build/release/zadovidovar/zadovidovar). Needs
protoc and /usr/bin/python3 with python3-websockets and python3-protobuf;
runs under SDL's offscreen video driver.
"""

import asyncio
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLAYER = os.environ.get("PLAYER", os.path.join(ROOT, "build/release/zadovidovar/zadovidovar"))
PYTHON = "/usr/bin/python3"
ENV = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
# What a hostile text holds: CSI and OSC sequences, CR, LF, BEL, DEL, C1
# controls (the 8-bit CSI among them) and a forged line.
HOSTILE = ("\x1b[2J\x1b[31m\r\n\x07\x7f\u0080\u009b1;1H\u009f\x1b]0;title\x07"
           "FAKE [IAP] Connected to evil")


def purchase_server(modules, mode):
    """A purchase server that sends a hostile error and checkout address,
    then, by mode, nothing more, a flood of purchase results or a flood of
    product lists of 60,000 products."""
    sys.path.insert(0, modules)
    import iap_pb2
    import websockets

    header = struct.Struct("<BBII")

    def event(**member):
        payload = iap_pb2.IapEventProto(**member).SerializeToString()
        return header.pack(0, 6, 0, len(payload)) + payload

    async def serve(ws, path=None):
        await ws.send(event(error=iap_pb2.ErrorEvent(code="\x1b[2J\x1b[31m E1", message=HOSTILE)))
        await ws.send(event(purchase_started=iap_pb2.PurchaseStartedEvent(
            product_id="x", checkout_url="https://shop.example/\x1b[2J")))
        flood = None
        if mode == "flood":
            flood = event(purchase_complete=iap_pb2.PurchaseCompleteEvent(
                product_id="p" * 100, success=False, error_message="e" * 100))
        elif mode == "lists":
            flood = event(products=iap_pb2.ProductsEvent(
                products=[iap_pb2.IapProductProto() for _ in range(60000)]))
        try:
            while flood is not None:
                await ws.send(flood)
            await asyncio.Future()
        except websockets.ConnectionClosed:
            pass

    async def run():
        async with websockets.serve(serve, "127.0.0.1", 0, max_size=None) as server:
            print("PORT", server.sockets[0].getsockname()[1], flush=True)
            await asyncio.Future()

    asyncio.run(run())


def control_bytes(data):
    text = data.decode("utf-8", "replace")
    return sum(1 for ch in text if (ord(ch) < 0x20 and ch != "\n") or 0x7F <= ord(ch) <= 0x9F)


def wait_until(condition, limit=60.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return False


def start_server(command):
    server = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return server, int(server.stdout.readline().split()[1])


def run_player(name, args, tmp, under_way, settle, sig):
    out_path = os.path.join(tmp, "player.out")
    with open(out_path, "wb") as out:
        player = subprocess.Popen([PLAYER, *args], stdout=out, stderr=subprocess.STDOUT, env=ENV)
        ready = wait_until(under_way)
        time.sleep(settle)
        sent = time.monotonic()
        if sig is not None and player.poll() is None:
            player.send_signal(sig)
        _, status, usage = os.wait4(player.pid, 0)
        player.returncode = os.waitstatus_to_exitcode(status)
        seconds = time.monotonic() - sent
    with open(out_path, "rb") as f:
        printed = f.read()
    ended = f"{seconds:6.2f} s" if sig is not None else "  itself"
    print(f"{name:<44} {'' if ready else '(not under way) '}"
          f"{ended}  status {player.returncode:3}  peak RSS {usage.ru_maxrss // 1024:5} MB"
          f"  control bytes {control_bytes(printed)}")
    return printed


def logged(log, predicate):
    def check():
        for line in open(log, encoding="utf-8").read().splitlines():
            try:
                if predicate(json.loads(line)):
                    return True
            except ValueError:
                pass
        return False
    return check


def answered(request_id):
    return lambda e: e.get("kind") == "binary" and e.get("id") == request_id and e.get("flags") == 1


def remote(modules, name, steps, under_way=None, settle=0.5, sig=signal.SIGTERM):
    with tempfile.TemporaryDirectory() as tmp:
        script, log = os.path.join(tmp, "script.json"), os.path.join(tmp, "server.log")
        with open(script, "w") as f:
            json.dump([{"wait": {"kind": "text"}}, *steps], f)
        open(log, "w").close()
        server, port = start_server(
            [PYTHON, os.path.join(ROOT, "vezezavor/remote_client/testing/remote_server.py"),
             *modules, "--script", script, "--log", log])
        game = os.path.join(tmp, "game")
        os.mkdir(game)
        try:
            return run_player(name, ["--remote", f"ws://127.0.0.1:{port}/", game], tmp,
                              logged(log, under_way or (lambda e: e.get("kind") == "text")),
                              settle, sig)
        finally:
            server.kill()
            server.wait()


def purchases(modules, name, mode, settle):
    with tempfile.TemporaryDirectory() as tmp:
        server, port = start_server([PYTHON, __file__, "--purchase-server", modules, mode])
        game = os.path.join(tmp, "game")
        os.mkdir(game)
        with open(os.path.join(game, "main.bas"), "w") as f:
            f.write("DO\nYIELD\nLOOP\n")
        with open(os.path.join(game, "iap.json"), "w") as f:
            json.dump({"products": [], "providers": {"desktop": "server"},
                       "iapServer": {"endpoint": f"ws://127.0.0.1:{port}/"}}, f)
        out = os.path.join(tmp, "player.out")
        try:
            return run_player(name, [game], tmp,
                              lambda: b"Server error" in open(out, "rb").read(), settle,
                              signal.SIGTERM)
        finally:
            server.kill()
            server.wait()


WINDOW = {"gfx": {"createWindow": {"width": 320, "height": 240}}, "id": 1, "flags": 2}


def layers(count, width, height):
    return [{"gfx": {"createLayer": {"id": i + 1, "width": width, "height": height}},
             "id": 100 + i, "flags": 2} for i in range(count)]


def scenarios(modules, iap_modules):
    flood = 100000000
    yield "layers_16384", lambda: remote(
        modules, "window, 8 x CreateLayer 16384 x 16384",
        [WINDOW, *layers(8, 16384, 16384), {"sleep": 120}], answered(107))
    yield "layers_budget", lambda: remote(
        modules, "window, 12 x CreateLayer 8192 x 4096, drawn",
        [WINDOW, *layers(12, 8192, 4096),
         *[{"gfx": {"pset": {"x": 1, "y": 1, "color": 15, "layer": i + 1}}} for i in range(12)],
         {"gfx": {"createWindow": {"width": 320, "height": 240}}, "id": 2, "flags": 2},
         {"sleep": 120}], answered(2), settle=2.0)
    yield "silent", lambda: remote(modules, "silent server, SIGTERM", [{"sleep": 120}])
    yield "silent_sigint", lambda: remote(
        modules, "silent server, SIGINT", [{"sleep": 120}], sig=signal.SIGINT)
    yield "window", lambda: remote(
        modules, "window with a dot", [WINDOW, {"gfx": {"pset": {"x": 1, "y": 1, "color": 15}}},
                                       {"sleep": 120}], answered(1), settle=3.0)
    yield "flood_gfx", lambda: remote(
        modules, "graphics flood before any window", [{"flood": {"cls": {}}, "count": flood}],
        settle=2.0)
    yield "flood_audio", lambda: remote(
        modules, "flood on the audio channel",
        [{"flood_frame": {"channel": 2, "payload": "ff"}, "count": flood}], settle=2.0)
    yield "flood_window", lambda: remote(
        modules, "window, flood on channel 3",
        [WINDOW, {"flood_frame": {"channel": 3, "payload": "ff"}, "count": flood}], settle=5.0)

    def texts():
        printed = remote(modules, "hostile texts (net_error ends the run)",
                         [{"text": json.dumps({"type": kind, "text": HOSTILE}, ensure_ascii=False)}
                          for kind in ("net_joined", "chat", "net_error")] + [{"sleep": 120}],
                         sig=None)
        for line in printed.decode("utf-8", "replace").splitlines():
            if "Joined" in line or "Server" in line:
                print("    " + line)
    yield "texts", texts

    def purchase(mode, name, settle):
        def run():
            printed = purchases(iap_modules, name, mode, settle)
            if mode == "quiet":
                for line in printed.decode("utf-8", "replace").splitlines():
                    if line.startswith("[IAP]") and not line.startswith("[IAP] Connected to ws"):
                        print("    " + line)
        return run
    yield "purchase_texts", purchase("quiet", "purchase server: hostile error", 1.0)
    yield "purchase_flood", purchase("flood", "purchase server: 25 s of results", 25.0)
    yield "purchase_lists", purchase("lists", "purchase server: 25 s of product lists", 25.0)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--purchase-server":
        purchase_server(sys.argv[2], sys.argv[3])
        return
    if not os.access(PLAYER, os.X_OK):
        sys.exit(f"missing {PLAYER}: build the Release player (see bench/remote/compare.sh)")
    with tempfile.TemporaryDirectory() as modules:
        for folder, proto in (("vozorode-protocol/proto", "vozorode_wire.proto"),
                              ("vaduvozovi-protocol/proto", "vaduvozovi_wire.proto"),
                              ("vezezavor/iap_client/proto", "iap.proto")):
            subprocess.run(["protoc", "-I", os.path.join(ROOT, folder), f"--python_out={modules}",
                            proto], check=True)
        wanted = set(sys.argv[1:])
        for name, run in scenarios([modules], modules):
            if not wanted or name in wanted:
                run()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A purchase server on the loopback interface for the tests.

It speaks the player's purchase protocol (one transport frame per binary
WebSocket message, channel 6) with the messages of iap.proto, whose
generated module iap_pb2 must be importable (give its folder as the first
argument). The port it listens on (--port, or one the system picks) is printed as
"PORT <n>" on the first line of standard output. With --cert and --key it serves wss:// instead.

Each connection is greeted with a text message and a frame on another
channel, both of which the player must ignore, then the product list. How
a purchase goes depends on the product id:
  gem, coin      the checkout page opens, then the purchase is confirmed
  coal           refused with "Card declined"
  vip            a login is required first
  drop           the server closes the connection
  silent         no answer at all
  js, dash       the checkout "page" is javascript:... or -x, then confirmed
Restore answers with the ids given by --restored; a login succeeds unless
the password is "wrong"; logout succeeds. Every command received is
appended to the --log file as one line.
"""

import argparse
import asyncio
import ssl
import struct
import sys

HEADER = struct.Struct("<BBII")
IAP_CHANNEL = 6


def frame(payload, channel=IAP_CHANNEL):
    return HEADER.pack(0, channel, 0, len(payload)) + payload


def unframe(data):
    if len(data) < HEADER.size:
        return None
    _flags, channel, _request, length = HEADER.unpack_from(data)
    if channel != IAP_CHANNEL or len(data) < HEADER.size + length:
        return None
    return data[HEADER.size:HEADER.size + length]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("modules")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--log")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--restored", default="gem")
    parser.add_argument("--products", default="gem:Gem:Shiny gem:$0.99,coin:Coin::$0.10")
    args = parser.parse_args()
    sys.path.insert(0, args.modules)
    try:
        import iap_pb2  # noqa: E402
        import websockets  # noqa: E402
    except ModuleNotFoundError as missing:
        if missing.name == "iap_pb2":
            sys.exit("iap_server.py: no iap_pb2.py in " + args.modules +
                     " (the player's build writes it there: run bash scripts/play.sh once)")
        sys.exit("iap_server.py: " + sys.executable + " cannot import " + str(missing.name) +
                 " (run the server with Debian's /usr/bin/python3, for which python3-protobuf"
                 " and python3-websockets are installed)")

    def event(**member):
        message = iap_pb2.IapEventProto(**member)
        return frame(message.SerializeToString())

    def products():
        listed = []
        for entry in filter(None, args.products.split(",")):
            pid, name, description, price = entry.split(":", 3)
            listed.append(iap_pb2.IapProductProto(
                id=pid, name=name, description=description, price=price))
        return event(products=iap_pb2.ProductsEvent(products=listed))

    def log(line):
        if args.log:
            with open(args.log, "a", encoding="utf-8") as out:
                out.write(line + "\n")

    def complete(pid, success, error=None):
        done = iap_pb2.PurchaseCompleteEvent(product_id=pid, success=success)
        if error is not None:
            done.error_message = error
        return event(purchase_complete=done)

    def started(pid, url):
        return event(purchase_started=iap_pb2.PurchaseStartedEvent(
            product_id=pid, checkout_url=url))

    async def purchase(ws, pid):
        if pid in ("gem", "coin"):
            await ws.send(started(pid, "https://shop.example/checkout?item=" + pid))
            await ws.send(complete(pid, True))
        elif pid == "coal":
            await ws.send(complete(pid, False, "Card declined"))
        elif pid == "vip":
            await ws.send(event(login_required=iap_pb2.LoginRequiredEvent(product_id=pid)))
        elif pid == "drop":
            await ws.close()
        elif pid == "js":
            await ws.send(started(pid, "javascript:alert(1)"))
            await ws.send(complete(pid, True))
        elif pid == "dash":
            await ws.send(started(pid, "-x"))
            await ws.send(complete(pid, True))

    async def serve(ws, path=None):
        await ws.send("hello")
        await ws.send(frame(b"\x08\x01", channel=2))
        await ws.send(products())
        async for message in ws:
            if isinstance(message, str):
                continue
            payload = unframe(message)
            if payload is None:
                continue
            command = iap_pb2.IapCommandProto()
            command.ParseFromString(payload)
            kind = command.WhichOneof("command")
            if kind == "purchase":
                log("purchase " + command.purchase.product_id)
                await purchase(ws, command.purchase.product_id)
            elif kind == "restore":
                log("restore")
                ids = [i for i in args.restored.split(",") if i]
                await ws.send(event(restore_complete=iap_pb2.RestoreCompleteEvent(
                    restored_ids=ids, success=True)))
            elif kind == "login":
                login = command.login
                log("login " + login.username)
                ok = login.password != "wrong"
                done = iap_pb2.LoginCompleteEvent(success=ok)
                if ok:
                    done.username = login.username
                else:
                    done.error_message = "Wrong password"
                await ws.send(event(login_complete=done))
            elif kind == "logout":
                log("logout")
                await ws.send(event(logout_complete=iap_pb2.LogoutCompleteEvent(success=True)))

    async def run():
        context = None
        if args.cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(args.cert, args.key)
        async with websockets.serve(serve, "127.0.0.1", args.port, ssl=context) as server:
            port = server.sockets[0].getsockname()[1]
            print("PORT", port, flush=True)
            await asyncio.Future()

    asyncio.run(run())


if __name__ == "__main__":
    main()

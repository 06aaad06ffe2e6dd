#!/usr/bin/env python3
"""A WebSocket server on the loopback interface for the connection's tests.

The port it listens on is printed as "PORT <n>" on the first line of
standard output. Each connection is greeted with the text "hello"; every
message is sent back as it came, except the texts "close" (the server
closes the connection) and "big" (it sends 4096 bytes as one binary
message). When a connection ends, "closed <code>" is appended to the file
named by the first argument, with the code of the client's close message,
or "closed none" when the client sent none.
"""

import asyncio
import sys

import websockets


def main():
    log = sys.argv[1]

    async def serve(ws, path=None):
        await ws.send("hello")
        try:
            async for message in ws:
                if message == "close":
                    await ws.close()
                elif message == "big":
                    await ws.send(bytes(4096))
                else:
                    await ws.send(message)
        except websockets.ConnectionClosed:
            pass
        code = ws.close_code if ws.close_rcvd is not None else None
        with open(log, "a", encoding="utf-8") as out:
            out.write("closed %s\n" % ("none" if code is None or code == 1006 else code))

    async def run():
        async with websockets.serve(serve, "127.0.0.1", 0) as server:
            print("PORT", server.sockets[0].getsockname()[1], flush=True)
            await asyncio.Future()

    asyncio.run(run())


if __name__ == "__main__":
    main()

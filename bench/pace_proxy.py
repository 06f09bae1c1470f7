#!/usr/bin/env python3
"""A TCP proxy that paces what the server sends on each connection to RATE bytes per second, strictly:
no allowance at the start of a connection or a request, and no credit saved up while a connection is
idle. It stands for a path that limits every connection, beside nginx's limit_rate, which starts each
request with one second's worth at once.

usage: pace_proxy.py LISTEN_PORT TARGET_PORT RATE   (both ports on 127.0.0.1)
"""
import asyncio
import sys
import time

CHUNK = 16384


async def pump(reader, writer, rate):
    due = time.monotonic()
    try:
        while True:
            data = await reader.read(CHUNK)
            if not data:
                break
            if rate:
                now = time.monotonic()
                due = max(due, now) + len(data) / rate
                if due > now:
                    await asyncio.sleep(due - now)
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def main():
    listen_port, target_port, rate = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])

    async def serve(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, 0), pump(server_reader, client_writer, rate))

    server = await asyncio.start_server(serve, "127.0.0.1", listen_port)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())

#!/usr/bin/python3
"""A test-only HTTP proxy on loopback that demands Basic credentials.

    authproxy.py --user U --password P [--port N]

Prints "PORT <n>" on its first line once it listens on 127.0.0.1. Plain
requests with an absolute URL are forwarded (one request per connection);
CONNECT opens a tunnel. A request without the right Proxy-Authorization gets
407 with a Basic challenge and the connection is closed. The request
"GET http://authproxy.control/counts" answers the counts as JSON:
{"challenges": 407 answers, "accepted": requests let through,
 "refused": requests that carried wrong credentials}.
Stops on SIGTERM, SIGINT or end of standard input.
"""
import argparse
import asyncio
import base64
import json
import signal
import sys
from urllib.parse import urlsplit

MAX_HEAD = 64 * 1024
REALM = "korvo-test-proxy"


class AuthProxy:
    def __init__(self, user, password):
        self.expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()
        self.counts = {"challenges": 0, "accepted": 0, "refused": 0}

    async def handle(self, reader, writer):
        try:
            head = await reader.readuntil(b"\r\n\r\n")
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
            writer.close()
            return
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) != 3:
            await self.answer(writer, 400, b"")
            return
        method, target, _ = parts
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                headers[name.strip().lower()] = value.strip()
        if target == "http://authproxy.control/counts":
            await self.answer(writer, 200, json.dumps(self.counts).encode())
            return
        given = headers.get("proxy-authorization")
        if given != self.expected:
            if given is not None:
                self.counts["refused"] += 1
            self.counts["challenges"] += 1
            await self.answer(writer, 407, b"", [f'Proxy-Authenticate: Basic realm="{REALM}"'])
            return
        self.counts["accepted"] += 1
        if method == "CONNECT":
            await self.tunnel(target, reader, writer)
        else:
            await self.forward(method, target, lines, headers, reader, writer)

    async def answer(self, writer, status, body, extra=()):
        reason = {200: "OK", 400: "Bad Request", 407: "Proxy Authentication Required",
                  502: "Bad Gateway"}.get(status, "X")
        head = [f"HTTP/1.1 {status} {reason}", f"Content-Length: {len(body)}",
                "Connection: close", *extra, "", ""]
        writer.write("\r\n".join(head).encode("latin-1") + body)
        try:
            await writer.drain()
        except ConnectionError:
            pass
        writer.close()

    async def tunnel(self, target, reader, writer):
        host, _, port = target.rpartition(":")
        try:
            up_reader, up_writer = await asyncio.open_connection(host.strip("[]"), int(port))
        except (OSError, ValueError):
            await self.answer(writer, 502, b"")
            return
        writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        await asyncio.gather(self.pipe(reader, up_writer), self.pipe(up_reader, writer))

    async def forward(self, method, target, lines, headers, reader, writer):
        url = urlsplit(target)
        length = int(headers.get("content-length", "0") or 0)
        body = await reader.readexactly(length) if length else b""
        try:
            up_reader, up_writer = await asyncio.open_connection(url.hostname, url.port or 80)
        except OSError:
            await self.answer(writer, 502, b"")
            return
        path = url.path or "/"
        if url.query:
            path += "?" + url.query
        kept = [line for line in lines[1:] if line and not line.lower().startswith(
            ("proxy-authorization:", "proxy-connection:", "connection:"))]
        out = [f"{method} {path} HTTP/1.1", *kept, "Connection: close", "", ""]
        up_writer.write("\r\n".join(out).encode("latin-1") + body)
        await self.pipe(up_reader, writer)
        up_writer.close()

    @staticmethod
    async def pipe(reader, writer):
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                writer.write(data)
                await writer.drain()
        except ConnectionError:
            pass
        finally:
            try:
                writer.close()
            except Exception:
                pass


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    proxy = AuthProxy(args.user, args.password)
    server = await asyncio.start_server(proxy.handle, "127.0.0.1", args.port, limit=MAX_HEAD)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    loop.add_reader(sys.stdin.fileno(), lambda: stop.set() if not sys.stdin.buffer.read1(4096) else None)
    async with server:
        await stop.wait()


if __name__ == "__main__":
    asyncio.run(main())

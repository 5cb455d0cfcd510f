"""Minimal HTTP/1.1 over asyncio streams, and the relay of WebSocket upgrades.

The one listener reads each request head itself: plain requests are answered
here (with keep-alive), upgrade requests are relayed byte for byte to the
internal WebSocket server.
"""
import asyncio
import re
from dataclasses import dataclass, field
from typing import Dict, Optional
from urllib.parse import urlsplit

MAX_HEAD = 64 * 1024
MAX_BODY = 64 * 1024 * 1024
DECIMAL = re.compile(rb"[0-9]+")
HEX = re.compile(rb"[0-9A-Fa-f]+")

REASONS = {200: "OK", 400: "Bad Request", 403: "Forbidden", 404: "Not Found",
           405: "Method Not Allowed", 413: "Payload Too Large",
           500: "Internal Server Error", 503: "Service Unavailable"}


@dataclass
class Request:
    method: str
    target: str
    path: str
    version: str
    headers: Dict[str, str] = field(default_factory=dict)
    head: bytes = b""
    body: bytes = b""

    def header(self, name: str, default: str = "") -> str:
        return self.headers.get(name.lower(), default)

    @property
    def is_upgrade(self) -> bool:
        return "websocket" in self.header("upgrade").lower()

    @property
    def keep_alive(self) -> bool:
        connection = self.header("connection").lower()
        if self.version == "HTTP/1.0":
            return "keep-alive" in connection
        return "close" not in connection


class BadRequest(Exception):
    pass


async def read_request(reader: asyncio.StreamReader) -> Optional[Request]:
    """The next request head on the connection; None at a clean end."""
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except asyncio.IncompleteReadError as e:
        if e.partial.strip():
            raise BadRequest("truncated head")
        return None
    except asyncio.LimitOverrunError:
        raise BadRequest("head too long")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3:
        raise BadRequest("bad request line")
    method, target, version = parts
    headers = {}
    for line in lines[1:]:
        if not line:
            continue
        name, sep, value = line.partition(":")
        if not sep:
            raise BadRequest("bad header line")
        headers[name.strip().lower()] = value.strip()
    return Request(method.upper(), target, urlsplit(target).path or "/", version, headers, head)


async def read_body(reader: asyncio.StreamReader, request: Request) -> bytes:
    """The request body; BadRequest when its framing is malformed."""
    try:
        if "chunked" in request.header("transfer-encoding").lower():
            return await _read_chunks(reader)
        return await _read_length(reader, request.header("content-length", "0").strip() or "0")
    except asyncio.LimitOverrunError:
        raise BadRequest("chunk line too long") from None


async def _read_length(reader: asyncio.StreamReader, text: str) -> bytes:
    raw = text.encode("latin-1")
    if not DECIMAL.fullmatch(raw):
        raise BadRequest("content length is not a decimal number")
    length = int(raw)
    if length > MAX_BODY:
        raise BadRequest("body too large")
    return await reader.readexactly(length) if length else b""


async def _read_chunks(reader: asyncio.StreamReader) -> bytes:
    chunks = []
    total = 0
    while True:
        size_text = (await reader.readuntil(b"\r\n")).split(b";")[0].strip()
        if not HEX.fullmatch(size_text):
            raise BadRequest("chunk size is not a hexadecimal number")
        size = int(size_text, 16)
        if size == 0:
            while (await reader.readuntil(b"\r\n")) != b"\r\n":
                pass
            return b"".join(chunks)
        total += size
        if total > MAX_BODY:
            raise BadRequest("body too large")
        chunks.append(await reader.readexactly(size))
        if await reader.readexactly(2) != b"\r\n":
            raise BadRequest("chunk not followed by CRLF")


def response_bytes(status: int, body: bytes, content_type: str, keep_alive: bool,
                   extra: Optional[Dict[str, str]] = None) -> bytes:
    lines = [f"HTTP/1.1 {status} {REASONS.get(status, 'Status')}",
             f"Content-Type: {content_type}",
             f"Content-Length: {len(body)}",
             "Connection: " + ("keep-alive" if keep_alive else "close")]
    for name, value in (extra or {}).items():
        lines.append(f"{name}: {value}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


async def _pipe(reader: asyncio.StreamReader, writer: asyncio.StreamWriter) -> None:
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        try:
            if writer.can_write_eof():
                writer.write_eof()
        except (OSError, RuntimeError):
            pass


async def relay(client_reader, client_writer, head: bytes, port: int) -> None:
    """Hands an upgrade request to the internal WebSocket server on port and
    copies bytes both ways until either side ends."""
    upstream_reader, upstream_writer = await asyncio.open_connection("127.0.0.1", port)
    upstream_writer.write(head)
    await upstream_writer.drain()
    tasks = [asyncio.ensure_future(_pipe(client_reader, upstream_writer)),
             asyncio.ensure_future(_pipe(upstream_reader, client_writer))]
    try:
        _, pending = await asyncio.wait(tasks, return_when=asyncio.FIRST_COMPLETED)
        if pending:
            await asyncio.wait(pending, timeout=1.0)
    finally:
        for task in tasks:
            task.cancel()
        upstream_writer.close()
        client_writer.close()

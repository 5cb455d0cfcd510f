#!/usr/bin/python3
"""Fake call server for the media library's tests.

Listens on 127.0.0.1 only: a plain TCP port, a TLS port (a self-signed
certificate made at start), and a control port that takes one JSON request
per line and answers one JSON line. Connections speak the library's framing:
[u16 channel][u16 id][u32 length][payload], big-endian; channel 0xFFFF is the
link's own (id 1 accept, id 2 close with a u32 reason).

Control requests ({"op": ...}):
  info                                   ports and certificate paths
  connections                            [{id, tls, open, closeReason}]
  send {conn, channel, id, payload}      payload in hex
  take {conn}                            frames received and not relayed
  bridge {a, b}                          relay frames between two connections
  close {conn, reason}                   close frame, then close the socket
  refuse {count}                         close the next connects unaccepted
  relayed                                {bytes, sample}: bytes relayed and
                                         the first 64 KiB of them (hex)
  streams                                [{key, media, published, subscribers,
                                         packets, bytes, sample}], sample: the
                                         first 64 KiB of its media (hex)
  congestion {key, event}                event 14 or 15 to the stream's
                                         subscribers

The media hub listens on a port of its own with the same framing. Channel 1
carries requests (JSON, answered under the same id): 1 publish {media} ->
{key}, 2 subscribe {key} -> {status} (0, or 23 for an unknown stream),
3 unpublish {key}, 5 unsubscribe {key}. Channel 2 carries media, id = kind
(0 media, 1 event), payload = 5-character key, u32 sequence, bytes; the hub
relays it to the stream's subscribers unchanged.
"""
import argparse
import asyncio
import datetime
import ipaddress
import json
import os
import random
import string
import signal
import ssl
import struct
import sys

CONTROL = 0xFFFF
ACCEPT = 1
CLOSE = 2
SAMPLE_LIMIT = 64 * 1024


def frame(channel, ident, payload=b""):
    return struct.pack(">HHI", channel, ident, len(payload)) + payload


def make_certificate(folder, name):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder()
            .subject_name(subject).issuer_name(subject)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.SubjectAlternativeName([
                x509.DNSName("localhost"),
                x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(key, hashes.SHA256()))
    cert_path = os.path.join(folder, name + ".pem")
    key_path = os.path.join(folder, name + ".key")
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    os.chmod(key_path, 0o600)
    return cert_path, key_path


class Connection:
    def __init__(self, ident, writer, tls):
        self.id = ident
        self.writer = writer
        self.tls = tls
        self.frames = []
        self.peer = None
        self.open = True
        self.close_reason = None

    def send(self, data):
        if self.open:
            self.writer.write(data)


class CallServer:
    def __init__(self):
        self.connections = {}
        self.next_id = 1
        self.refuse = 0
        self.relayed_bytes = 0
        self.sample = bytearray()
        self.ports = {}
        self.certificates = {}
        self.streams = {}

    async def serve_link(self, reader, writer, tls):
        if self.refuse > 0:
            self.refuse -= 1
            writer.close()
            return
        conn = Connection(self.next_id, writer, tls)
        self.next_id += 1
        self.connections[conn.id] = conn
        conn.send(frame(CONTROL, ACCEPT))
        try:
            while True:
                head = await reader.readexactly(8)
                channel, ident, length = struct.unpack(">HHI", head)
                payload = await reader.readexactly(length) if length else b""
                self.on_frame(conn, channel, ident, payload)
                if not conn.open:
                    break
        except (asyncio.IncompleteReadError, ConnectionError, ssl.SSLError):
            pass
        conn.open = False
        writer.close()

    async def serve_hub(self, reader, writer):
        conn = Connection(0, writer, False)
        conn.send(frame(CONTROL, ACCEPT))
        try:
            while True:
                head = await reader.readexactly(8)
                channel, ident, length = struct.unpack(">HHI", head)
                payload = await reader.readexactly(length) if length else b""
                self.on_hub_frame(conn, channel, ident, payload)
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        conn.open = False
        for stream in self.streams.values():
            stream["subscribers"].discard(conn)
        writer.close()

    def on_hub_frame(self, conn, channel, ident, payload):
        if channel == 1:
            request = json.loads(payload or b"{}")
            key = request.get("key", "")
            if ident == 1:
                key = "".join(random.choice(string.ascii_lowercase + string.digits) for _ in range(5))
                while key in self.streams:
                    key = "".join(random.choice(string.ascii_lowercase + string.digits) for _ in range(5))
                self.streams[key] = {"media": request.get("media", ""), "published": True,
                                     "publisher": conn, "subscribers": set(), "packets": 0, "bytes": 0,
                                     "sample": bytearray()}
                conn.send(frame(1, 1, json.dumps({"key": key}).encode()))
            elif ident == 2:
                stream = self.streams.get(key)
                if stream is None or not stream["published"]:
                    conn.send(frame(1, 2, json.dumps({"status": 23}).encode()))
                else:
                    stream["subscribers"].add(conn)
                    conn.send(frame(1, 2, json.dumps({"status": 0}).encode()))
            elif ident == 3 and key in self.streams:
                self.streams[key]["published"] = False
            elif ident == 5 and key in self.streams:
                self.streams[key]["subscribers"].discard(conn)
        elif channel == 2 and len(payload) >= 9:
            stream = self.streams.get(payload[:5].decode("latin-1"))
            if stream is None or stream["publisher"] is not conn:
                return
            data = frame(channel, ident, payload)
            if ident == 0:
                stream["packets"] += 1
                stream["bytes"] += len(payload) - 9
                room = SAMPLE_LIMIT - len(stream["sample"])
                if room > 0:
                    stream["sample"] += payload[9:9 + room]
            for subscriber in list(stream["subscribers"]):
                subscriber.send(data)

    def on_frame(self, conn, channel, ident, payload):
        if channel == CONTROL:
            if ident == CLOSE:
                conn.close_reason = struct.unpack(">I", payload[:4])[0] if len(payload) >= 4 else 0
                conn.open = False
            return
        peer = self.connections.get(conn.peer) if conn.peer else None
        if peer and peer.open:
            data = frame(channel, ident, payload)
            self.relayed_bytes += len(data)
            room = SAMPLE_LIMIT - len(self.sample)
            if room > 0:
                self.sample += data[:room]
            peer.send(data)
        else:
            conn.frames.append({"channel": channel, "id": ident, "payload": payload.hex()})

    def control(self, request):
        op = request.get("op")
        conn = self.connections.get(request.get("conn"))
        if op == "info":
            return {"ports": self.ports, "certificates": self.certificates}
        if op == "connections":
            return {"connections": [{"id": c.id, "tls": c.tls, "open": c.open, "closeReason": c.close_reason}
                                    for c in self.connections.values()]}
        if op == "refuse":
            self.refuse = int(request.get("count", 1))
            return {}
        if op == "relayed":
            return {"bytes": self.relayed_bytes, "sample": bytes(self.sample).hex()}
        if op == "streams":
            return {"streams": [{"key": k, "media": v["media"], "published": v["published"],
                                 "subscribers": len(v["subscribers"]), "packets": v["packets"],
                                 "bytes": v["bytes"], "sample": bytes(v["sample"]).hex()}
                                for k, v in self.streams.items()]}
        if op == "congestion":
            stream = self.streams.get(request.get("key"))
            if stream is None:
                return {"error": "unknown stream"}
            event = int(request.get("event", 14))
            data = frame(2, 1, request["key"].encode() + struct.pack(">I", 0) + struct.pack("<I", event))
            for subscriber in stream["subscribers"]:
                subscriber.send(data)
            return {}
        if op == "bridge":
            a, b = self.connections.get(request.get("a")), self.connections.get(request.get("b"))
            if not a or not b:
                return {"error": "unknown connection"}
            a.peer, b.peer = b.id, a.id
            return {}
        if conn is None:
            return {"error": "unknown connection"}
        if op == "send":
            conn.send(frame(int(request["channel"]), int(request["id"]), bytes.fromhex(request.get("payload", ""))))
            return {}
        if op == "take":
            frames, conn.frames = conn.frames, []
            return {"frames": frames}
        if op == "close":
            conn.send(frame(CONTROL, CLOSE, struct.pack(">I", int(request.get("reason", 0)))))
            conn.open = False
            conn.writer.close()
            return {}
        return {"error": "unknown op"}

    async def serve_control(self, reader, writer):
        try:
            while True:
                line = await reader.readline()
                if not line:
                    break
                try:
                    answer = self.control(json.loads(line))
                except (ValueError, KeyError, TypeError) as error:
                    answer = {"error": str(error)}
                writer.write((json.dumps(answer) + "\n").encode())
                await writer.drain()
        except ConnectionError:
            pass
        writer.close()


async def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", required=True, help="folder for the certificates and the state file")
    args = parser.parse_args()
    os.makedirs(args.data, exist_ok=True)
    server = CallServer()
    cert, key = make_certificate(args.data, "server")
    other, _ = make_certificate(args.data, "other")
    server.certificates = {"server": cert, "other": other}
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    plain = await asyncio.start_server(lambda r, w: server.serve_link(r, w, False), "127.0.0.1", 0)
    tls = await asyncio.start_server(lambda r, w: server.serve_link(r, w, True), "127.0.0.1", 0, ssl=context)
    control = await asyncio.start_server(server.serve_control, "127.0.0.1", 0)
    hub = await asyncio.start_server(server.serve_hub, "127.0.0.1", 0)
    server.ports = {"plain": plain.sockets[0].getsockname()[1], "tls": tls.sockets[0].getsockname()[1],
                    "control": control.sockets[0].getsockname()[1], "hub": hub.sockets[0].getsockname()[1]}
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    # The state file appears whole, once every port listens.
    state = os.path.join(args.data, "state.json")
    with open(state + ".tmp", "w") as f:
        json.dump({"ports": server.ports, "certificates": server.certificates, "pid": os.getpid()}, f)
    os.replace(state + ".tmp", state)
    print(json.dumps(server.ports), flush=True)
    await stop.wait()


if __name__ == "__main__":
    asyncio.run(main())
    sys.exit(0)

"""A scripted client of the test network, written from the wire contract.

It builds its own keys, envelopes and frames with the cryptography package, so
the server is checked against an implementation that shares none of its code
except the cipher-result helpers it has to agree with byte for byte.
"""
import asyncio
import base64
import hashlib
import http.client
import json
import os
import secrets
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import uuid
from contextlib import contextmanager
from pathlib import Path
from urllib.parse import urlsplit

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = Path(__file__).resolve().parent
TESTNET = HERE.parent
sys.path.insert(0, str(TESTNET))

from tnet import protogen  # noqa: E402

pb = protogen.load_switchboard(os.environ.get("KORVO_TESTNET_PROTO_OUT"))
SB = pb.SwitchboardMessage
KEY_DIR = Path(os.environ.get("KORVO_TESTNET_KEYS", TESTNET / "build-keys"))


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


# -- the client's own crypto, kept apart from the server's --------------------

def gcm_key() -> bytes:
    return b"\x00" + os.urandom(32)


def seal(key: bytes, data: bytes) -> bytes:
    iv = os.urandom(12)
    out = AESGCM(key[1:33]).encrypt(iv, data, None)
    return b"\x00" + iv + out[-16:] + out[:-16]


def unseal(key: bytes, blob: bytes) -> bytes:
    assert blob[0] == 0, "not an AES-256-GCM result"
    return AESGCM(key[1:33]).decrypt(blob[1:13], blob[29:] + blob[13:29], None)


def id_hash(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def ec_public(key) -> bytes:
    return b"\x00" + key.public_key().public_bytes(serialization.Encoding.X962,
                                                   serialization.PublicFormat.UncompressedPoint)


def ec_sign(key, data: bytes) -> bytes:
    der = key.sign(data, ec.ECDSA(hashes.SHA512()))
    pad = 143 - 2 - len(der)
    return bytes([0x03, pad]) + bytes(pad) + der


def server_public_keys(key_dir: Path):
    return [serialization.load_pem_public_key((key_dir / f"server_key_{n}.pub.pem").read_bytes())
            for n in (1, 2, 3)]


def wrap_key(key: bytes, public_keys) -> str:
    members = {f"secure{n}key": b64(pub.encrypt(key, padding.PKCS1v15()))
               for n, pub in enumerate(public_keys, start=1)}
    return json.dumps(dict(sorted(members.items())), separators=(",", ":"))


# -- HTTP --------------------------------------------------------------------

class Net:
    def __init__(self, url: str, key_dir: Path = None, ca_file: Path = None):
        self.url = url
        self.key_dir = Path(key_dir) if key_dir else KEY_DIR
        self.tls = ssl.create_default_context(cafile=str(ca_file)) if ca_file else None
        parts = urlsplit(url)
        self.host, self.port = parts.hostname, parts.port
        self.base_path = parts.path.rstrip("/")
        self.origin = f"{parts.scheme}://{parts.netloc}"

    def raw(self, method: str, path: str, body: bytes = b"", headers=None, timeout=10.0):
        if self.tls is not None:
            conn = http.client.HTTPSConnection(self.host, self.port, timeout=timeout, context=self.tls)
        else:
            conn = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            response = conn.getresponse()
            return response.status, response.read()
        finally:
            conn.close()

    def post_form(self, path: str, fields: dict, timeout=10.0):
        boundary = "boundary_.oOo._" + uuid.uuid4().hex
        chunks = []
        for name, value in fields.items():
            kind = "application/octet-stream" if name == "blob" else "text/plain"
            value = value if isinstance(value, bytes) else value.encode("utf-8")
            chunks.append(f"--{boundary}\r\nContent-Type: {kind}\r\n"
                          f"Content-Disposition: form-data; name=\"{name}\"\r\n\r\n".encode() + value + b"\r\n")
        body = b"".join(chunks) + f"--{boundary}--\r\n".encode()
        return self.raw("POST", self.base_path + path if path.endswith(".php") else path, body,
                        {"Content-Type": f'multipart/form-data; boundary="{boundary}"'}, timeout)

    def control(self, action: str, **fields):
        status, body = self.raw("POST", "/testnet/control", json.dumps(dict(action=action, **fields)).encode())
        reply = json.loads(body)
        if status != 200 or not reply.get("ok"):
            raise AssertionError(f"control {action} failed: {reply}")
        return reply

    def out_of_session(self, path: str, request: dict):
        """(status, plain reply or the short body, per-request key)."""
        key = gcm_key()
        fields = {"json_secure": b64(seal(key, json.dumps(request).encode("latin-1"))),
                  "json_id": wrap_key(key, server_public_keys(self.key_dir))}
        status, body = self.post_form(path, fields)
        return status, decode_reply(key, body), key


def decode_reply(key: bytes, body: bytes):
    """A short decimal body as an int, else the JSON sealed under key."""
    if len(body) <= 4 and body.strip().lstrip(b"-").isdigit():
        return int(body)
    return json.loads(unseal(key, body))


# -- one user with its devices -------------------------------------------------

class User:
    def __init__(self, net: Net, name: str = None, password: str = "correct horse"):
        self.net = net
        self.name = name or f"user{secrets.token_hex(4)}@example.test"
        self.uname = id_hash(self.name)
        self.password = password
        self.root = ec.generate_private_key(ec.SECP521R1())
        self.salt = None

    def mask_hash(self) -> str:
        return b64(hashlib.sha256(self.salt + self.password.encode()).digest())

    def check(self, mask_hash=None):
        """The register-check pair: (salt reply, check reply)."""
        base = {"devid1": secrets.token_hex(16), "product": 1, "e_username": self.name,
                "descr": id_hash(""), "uname": self.uname, "type": "Windows"}
        status, salt_reply, _ = self.net.out_of_session("/registerUserCheck.php", dict(base, salt=1))
        assert status == 200, status
        self.salt = base64.b64decode(salt_reply["salt"])
        check = dict(base, change_password=0, reauth=False, get_attempts="true", platform="4")
        check["mask_hash"] = mask_hash if mask_hash is not None else self.mask_hash()
        _, check_reply, _ = self.net.out_of_session("/registerUserCheck.php", check)
        return salt_reply, check_reply

    def new_device(self, register_path="/api/v1/register") -> "Device":
        device = Device(self)
        code = device.register(register_path)
        assert code == 0, f"registration answered {code}"
        return device


class Device:
    def __init__(self, user: User):
        self.user = user
        self.node = ec.generate_private_key(ec.SECP521R1())
        self.appid = secrets.token_hex(32)
        self.devid2 = secrets.token_hex(16)
        self.refresh_key = gcm_key()
        self.session_key = None
        self.token = None
        self.last_msn = 0
        self.next_key_id = 100001

    @property
    def net(self) -> Net:
        return self.user.net

    def registration(self) -> dict:
        user = self.user
        node_pub = ec_public(self.node)
        fallback = ec.generate_private_key(ec.SECP521R1())
        fallback_pub = ec_public(fallback)
        return {"uname": user.uname, "devid1": secrets.token_hex(16), "devid2": self.devid2,
                "appid": self.appid, "type": "Windows", "refresh_key": b64(self.refresh_key),
                "descr": id_hash("Desktop test"), "descr_s": b64(b"sealed description"),
                "e_username": user.name, "challenge": "", "blobs": b64(ec_public(user.root)),
                "blobw": b64(b"recovery data"), "blobt": b64(b"password blob"),
                "blobf": b64(ec_sign(user.root, node_pub)), "platform": "4", "product": 1,
                "blobr": b64(bytes(500)), "blobe": b64(node_pub),
                "ecckey": {"eccid": 100000, "eccpub": b64(fallback_pub),
                           "eccsig": b64(ec_sign(self.node, fallback_pub))},
                "mask_hash": user.mask_hash()}

    def register(self, path="/api/v1/register"):
        self.user.check()
        status, reply, _ = self.net.out_of_session(path, self.registration())
        assert status == 200, status
        if isinstance(reply, dict):
            return reply.get("legacyCode", 0)
        return reply

    def login(self, key=None):
        self.session_key = gcm_key()
        body = {"uname": self.user.uname, "appid": self.appid, "devid": self.devid2,
                "apns": "0", "gcm": "0", "version": 1, "session_key": b64(self.session_key)}
        fields = {"json_secure": b64(seal(key or self.refresh_key, json.dumps(body).encode())),
                  "json_id": self.appid}
        status, raw = self.net.post_form("/doLogin.php", fields)
        assert status == 200, status
        reply = decode_reply(self.session_key, raw)
        if isinstance(reply, dict):
            self.token = reply["switchboard_token"]
        return reply

    def request(self, path: str, body: dict = None, blob: bytes = None, raw_reply=False):
        """An in-session request: (status, reply) with the reply decoded unless raw."""
        header = {"uname": self.user.uname, "appid": self.appid, "devid": self.devid2}
        header.update(body or {})
        fields = {"json_secure": b64(seal(self.session_key, json.dumps(header).encode())),
                  "json_id": self.appid}
        if blob is not None:
            fields["blob"] = blob
        status, raw = self.net.post_form(path, fields)
        if raw_reply or status != 200:
            return status, raw
        return status, decode_reply(self.session_key, raw)

    def signed_keys(self, count: int):
        keys = []
        for _ in range(count):
            pub = ec_public(ec.generate_private_key(ec.SECP521R1()))
            keys.append({"eccid": self.next_key_id, "eccpub": b64(pub), "eccsig": b64(ec_sign(self.node, pub))})
            self.next_key_id += 1
        return keys

    # -- switchboard ------------------------------------------------------

    def headers(self, token=None):
        return {"korvo-user": self.user.uname, "korvo-appid": self.appid,
                "korvo-auth-token": token if token is not None else self.token,
                "korvo-platform": "Win", "korvo-network-id": "testnet", "korvo-api-version": "2",
                "korvo-last-msg-id": str(self.last_msn), "legacy-download": "false",
                "korvo-correlation-id": "42", "korvo-enable-socket-diagnostics": "false"}

    def link(self, token=None) -> "Link":
        return Link(self, token)


class Link:
    """A switchboard connection of one device, driven from synchronous tests."""

    def __init__(self, device: Device, token=None):
        self.device = device
        self.loop = asyncio.new_event_loop()
        self.ws = self.loop.run_until_complete(self._connect(token))

    async def _connect(self, token):
        import websockets
        url = self.device.net.origin.replace("http", "ws", 1) + "/switchboard"
        return await websockets.connect(url, extra_headers=self.device.headers(token),
                                        ping_interval=None, max_size=None, ssl=self.device.net.tls)

    def receive(self, timeout=5.0):
        """The next frame, unsealed and parsed; None when the link closed."""
        import websockets
        try:
            data = self.loop.run_until_complete(asyncio.wait_for(self.ws.recv(), timeout))
        except websockets.ConnectionClosed:
            return None
        message = SB()
        message.ParseFromString(unseal(self.device.session_key, data))
        kind = message.WhichOneof("content")
        if kind == "download_message":
            self.device.last_msn = max(self.device.last_msn, message.download_message.seq_number)
        elif kind == "send_confirmation":
            self.device.last_msn = max(self.device.last_msn, message.send_confirmation.server_msn)
        return message

    def receive_raw(self, timeout=5.0) -> bytes:
        return self.loop.run_until_complete(asyncio.wait_for(self.ws.recv(), timeout))

    def expect(self, kind: str, timeout=5.0):
        message = self.receive(timeout)
        assert message is not None, f"link closed while waiting for {kind}"
        assert message.WhichOneof("content") == kind, f"got {message.WhichOneof('content')}, wanted {kind}"
        return getattr(message, kind)

    def log_on(self):
        """logon, then the backlog, up to sync_end: (logon, [download_message...]).
        The read-position state sync before sync_end is passed over."""
        logon = self.expect("logon")
        downloads = []
        while True:
            message = self.receive()
            assert message is not None, "link closed before sync_end"
            if message.WhichOneof("content") == "sync_end":
                return logon, downloads
            if message.WhichOneof("content") == "device_sync":
                continue
            downloads.append(message.download_message)

    def send(self, message) -> None:
        self.loop.run_until_complete(self.ws.send(seal(self.device.session_key, message.SerializeToString())))

    def send_text(self, targets, outbox=(), client_msn=1, body=b"sealed text", request_id=7):
        message = SB()
        send = message.send_message
        send.sender.app_id = self.device.appid
        send.sender.username_hash = self.device.user.uname
        send.vgroup_id = "conversation-1"
        send.message_type = 1000
        send.client_msn = client_msn
        send.encrypted_message = body
        send.message_hash = "hash"
        send.request_id = request_id
        for target in targets:
            send.recipients.add(app_id=target.appid, domain="")
        for target in outbox:
            send.outbox.add(app_id=target.appid, domain="")
        self.send(message)

    def burst(self, count, targets, outbox=(), first_msn=1):
        """Sends count messages back to back, then reads their confirmations:
        {message id: confirmed server time in microseconds}."""
        for n in range(count):
            self.send_text(targets, outbox, client_msn=first_msn + n, body=b"burst %d" % n,
                           request_id=first_msn + n)
        confirmed = {}
        for _ in range(count):
            confirmation = self.expect("send_confirmation")
            assert not confirmation.HasField("error_code"), confirmation
            confirmed[confirmation.message_id] = confirmation.timestamp
        return confirmed

    def ping(self, timeout=2.0) -> bool:
        """True when a pong came back within timeout."""
        async def probe():
            waiter = await self.ws.ping()
            await asyncio.wait_for(waiter, timeout)
        try:
            self.loop.run_until_complete(probe())
            return True
        except asyncio.TimeoutError:
            return False

    def closed(self, timeout=5.0):
        """(code, reason) once the server closed the link."""
        self.loop.run_until_complete(asyncio.wait_for(self.ws.wait_closed(), timeout))
        return self.ws.close_code, self.ws.close_reason

    def close(self):
        try:
            self.loop.run_until_complete(self.ws.close())
        finally:
            self.loop.close()


def download_time_us(download) -> int:
    """The server time a downloaded copy names, in microseconds."""
    return download.timestamp * 1_000_000 + download.micro_secs


# -- servers -------------------------------------------------------------------

def fixture_net() -> Net:
    url = os.environ.get("KORVO_TESTNET_URL")
    if not url:
        raise SystemExit("KORVO_TESTNET_URL is not set (run through CTest)")
    return Net(url)


@contextmanager
def own_server(data=None, port=0, extra=()):
    """A private server on a free port: (Net, process). Stopped with SIGTERM."""
    folder = Path(data) if data else Path(tempfile.mkdtemp(prefix="testnet-"))
    folder.mkdir(parents=True, exist_ok=True)
    url_file = folder / "url"
    if url_file.exists():
        url_file.unlink()
    args = [sys.executable, str(TESTNET / "server.py"), "--data", str(folder / "data"),
            "--keys", str(KEY_DIR), "--port", str(port), "--url-file", str(url_file)]
    if os.environ.get("KORVO_TESTNET_PROTO_OUT"):
        args += ["--proto-out", os.environ["KORVO_TESTNET_PROTO_OUT"]]
    with open(folder / "server.log", "ab") as log:
        process = subprocess.Popen(args + list(extra), stdout=subprocess.DEVNULL, stderr=log)
    try:
        deadline = time.monotonic() + 30
        while not url_file.exists():
            if process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("server did not start: " + (folder / "server.log").read_text())
            time.sleep(0.05)
        url = url_file.read_text().strip()
        ca_file = folder / "data" / "tls_cert.pem" if url.startswith("https:") else None
        yield Net(url, ca_file=ca_file), process
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if not data:
            shutil.rmtree(folder, ignore_errors=True)

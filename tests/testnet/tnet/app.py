"""The server process: one loopback listener for the requests and the
switchboard, its state in a data folder."""
import asyncio
import copy
import logging
import ssl
import uuid
from pathlib import Path
from typing import Optional

from . import accountadmin, contacts, devicelink, heartbeat, keys, objectstore, presence, protogen, signin, userstatus, uservalidation
from . import readpositions
from .api import Api, Reply, normalise
from .controls import CONTROL_PATH, Controls, is_loopback
from .filetransfer import FILE_TRANSFER_CONTROL, FileTransfer
from .filetransfer import PATHS as FILE_TRANSFER_PATHS
from .httpio import BadRequest, read_body, read_request, relay, response_bytes
from .selfsigned import make_certificate
from .store import Store
from .switchboard import Switchboard

log = logging.getLogger("testnet")

DEFAULT_CONFIG = {
    "network_id": "testnet",
    "network_config": {"certificatePinningEnabled": False, "hosts": [],
                       "certificates": [], "voiceVideoHosts": []},
    "network_info": {"name": "Test Network", "network_version": 1},
    "quick_responses": ["On my way.", "Can't talk now, I'll call you later.", "Thanks!"],
    "login_receipt": {},
    "kdf_id": 1,
    "ato_enabled": False,
    "get_user_info_version": 1,
    "key_mode": "fallback",
}


class Server:
    def __init__(self, data: Path, key_dir: Path, port: int = 0, tls: bool = False,
                 proto_out: Optional[Path] = None):
        self.data = Path(data)
        self.key_dir = Path(key_dir)
        self.port = port
        self.tls = tls
        self.config = copy.deepcopy(DEFAULT_CONFIG)
        self.transaction_id = 0
        self.pb = protogen.load_switchboard(proto_out)
        self.store = Store(self.data)
        keys.ensure_keys(self.key_dir)
        self.private_keys = keys.load_private_keys(self.key_dir)
        self.api = Api(self)
        heartbeat.register(self.api)
        self.controls = Controls(self)
        self.switchboard = Switchboard(self)
        self.user_validation = uservalidation.register(self)
        self.user_status = userstatus.register(self)
        self.signin = signin.register(self)
        self.presence = presence.register(self)
        self.contacts = contacts.register(self)
        self.account_admin = accountadmin.register(self)
        self.read_positions = readpositions.register(self)
        self.device_link = devicelink.register(self)
        self.file_transfer = FileTransfer(self)
        self.object_store = objectstore.ObjectStore()
        self.listener = None
        self.clients = set()
        self.stopped = asyncio.Event()

    @property
    def origin(self) -> str:
        return f"{'https' if self.tls else 'http'}://127.0.0.1:{self.port}"

    @property
    def url(self) -> str:
        """The base URL the client is pointed at."""
        return self.origin + "/117/src"

    @property
    def switchboard_url(self) -> str:
        return self.origin + "/switchboard"

    async def start(self) -> None:
        self.ws_port = await self.switchboard.start()
        context = self._tls_context() if self.tls else None
        self.listener = await asyncio.start_server(self._serve, "127.0.0.1", self.port,
                                                   ssl=context, limit=64 * 1024)
        self.port = self.listener.sockets[0].getsockname()[1]
        log.info("TESTNET: listening on %s, data in %s", self.url, self.data)

    async def stop(self) -> None:
        if self.listener is not None:
            self.listener.close()
        await self.switchboard.stop()
        for task in list(self.clients):
            task.cancel()
        if self.clients:
            await asyncio.gather(*self.clients, return_exceptions=True)
        self.store.flush()
        self.stopped.set()
        log.info("TESTNET: stopped, data kept in %s", self.data)

    def _tls_context(self) -> ssl.SSLContext:
        cert, key = self.data / "tls_cert.pem", self.data / "tls_key.pem"
        if not cert.exists() or not key.exists():
            make_certificate(cert, key)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        return context

    # -- connections --------------------------------------------------------

    async def _serve(self, reader, writer) -> None:
        task = asyncio.current_task()
        self.clients.add(task)
        try:
            await self._serve_requests(reader, writer)
        except (ConnectionError, asyncio.IncompleteReadError, ssl.SSLError):
            pass
        except asyncio.CancelledError:
            pass
        finally:
            self.clients.discard(task)
            writer.close()

    async def _serve_requests(self, reader, writer) -> None:
        peer = writer.get_extra_info("peername")
        while True:
            try:
                request = await read_request(reader)
                if request is None:
                    return
                path = normalise(request.path)
                if request.is_upgrade:
                    await relay(reader, writer, request.head, self.ws_port)
                    return
                body = await read_body(reader, request)
            except BadRequest as e:
                log.warning("TESTNET HTTP: bad request (%s)", e)
                writer.write(response_bytes(400, b"bad request", "text/plain", False))
                await writer.drain()
                return
            reply = await self._answer(request, path, body, peer, reader, writer)
            if reply is None:
                return
            extra = {"x-request-id": uuid.uuid4().hex}
            writer.write(response_bytes(reply.status, reply.body, reply.content_type,
                                        request.keep_alive, extra))
            await writer.drain()
            if not request.keep_alive:
                return

    async def _answer(self, request, path, body, peer, reader, writer=None) -> Optional[Reply]:
        if path == CONTROL_PATH:
            if not is_loopback(peer):
                return Reply(403, b"forbidden", "text/plain")
            if request.method != "POST":
                return Reply(405, b"POST only", "text/plain")
            return await self.controls.handle(body)
        if path == objectstore.CONTROL_PATH:
            if not is_loopback(peer):
                return Reply(403, b"forbidden", "text/plain")
            return self.object_store.control(body)
        if self.object_store.claims(request):
            return await self.object_store.handle(request, body, reader, writer)
        if path == FILE_TRANSFER_CONTROL:
            if not is_loopback(peer):
                return Reply(403, b"forbidden", "text/plain")
            return self.file_transfer.last_reply()
        self.controls.enter(path)
        try:
            if path == heartbeat.PATH:
                return await heartbeat.answer(self, reader)
            if request.method != "POST":
                log.warning("TESTNET HTTP: %s %s refused, POST only", request.method, path)
                return Reply(405, b"POST only", "text/plain")
            if path in FILE_TRANSFER_PATHS:
                return self.file_transfer.handle(path, request.header("content-type"), body)
            reply = await self.api.handle(path, request.header("content-type"), body)
            if reply.silent:
                # Never answer: hold the connection until the client gives up.
                while await reader.read(65536):
                    pass
                return None
            return reply
        finally:
            self.controls.leave(path)



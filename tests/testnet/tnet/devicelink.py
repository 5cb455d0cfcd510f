"""Device linking's relay: a new device waits on the "/push-device" web socket,
announced by its user hash and provisioning transaction id; the account's
signed-in device posts "/pushNewDevice.php" in session, and the server hands
the payloads to the waiting socket of the same user as binary frames (the
device payload first, then the message payload).

A new device that names its key ("korvo-new-device-pubkey", the code road)
is announced to the account's signed-in devices: each connected one gets a
switchboard `device_add` notice at once, and each one's login reply carries
"pending_actions" "device_sync" while the new device waits.

The server reads nothing inside the payloads: they are the devices' own
sealed messages. The relay answers the decimal API status: 0 once the frames
went out, 9 for a request without a payload or with one that is not Base64,
12 when no new device of the account waits.
"""
import asyncio
import base64
import binascii
import http
import logging
from typing import Dict, Optional

import websockets

from .api import OK, VALIDATION_ERROR, Call, Reply

log = logging.getLogger("testnet")

PATH = "/push-device"
PUSH_PATH = "/pushNewDevice.php"
NO_NEW_DEVICE = 12
USER_HASH = "korvo-user-hash"
TRANSACTION = "korvo-transaction-id"
NEW_DEVICE_KEY = "korvo-new-device-pubkey"


class Waiting:
    def __init__(self, ws, headers):
        self.ws = ws
        self.headers = [[name, value] for name, value in headers.raw_items()]
        self.frames = 0
        self.key = headers.get(NEW_DEVICE_KEY, "").strip()
        self.signed_in = set()      # app ids told about this device
        self.notices = 0            # device_add notices that went out


class DeviceLink:
    def __init__(self, server):
        self.server = server
        self.waiting: Dict[str, Waiting] = {}
        self.last_headers: Optional[list] = None
        self.refused = 0
        self._login = server.api.handlers["/doLogin.php"]

    # -- the new device's socket --------------------------------------------

    def check_upgrade(self, headers):
        """Refuses (400) an upgrade that names no user hash or no transaction."""
        self.last_headers = [[name, value] for name, value in headers.raw_items()]
        if not headers.get(USER_HASH, "").strip() or not headers.get(TRANSACTION, "").strip():
            self.refused += 1
            log.info("TESTNET DEVICE LINK: upgrade refused, user hash or transaction id missing")
            return http.HTTPStatus.BAD_REQUEST, [], b"user hash and transaction id required\n"
        return None

    async def handler(self, ws) -> None:
        user_hash = ws.request_headers.get(USER_HASH, "").strip().lower()
        old = self.waiting.get(user_hash)
        if old is not None:
            # Not awaited: a peer that never answers the close must not delay this one.
            asyncio.ensure_future(old.ws.close(1000, "replaced by a new device request"))
        entry = Waiting(ws, ws.request_headers)
        self.waiting[user_hash] = entry
        log.info("TESTNET DEVICE LINK: a new device waits")
        self._announce(user_hash, entry)
        try:
            async for _ in ws:
                pass  # the new device only listens
        except websockets.ConnectionClosed:
            pass
        finally:
            if self.waiting.get(user_hash) is entry:
                del self.waiting[user_hash]

    # -- the announcement to the signed-in devices ------------------------------

    def _account_devices(self, user_hash: str):
        store = self.server.store
        for uname in list(store.users):
            if uname.lower() == user_hash:
                return store.user_devices(uname)
        return []

    def _announce(self, user_hash: str, entry: Waiting) -> None:
        """Tells the devices signed in now (a session key: the new device has
        none yet) about a new device that named its key."""
        if not entry.key:
            return
        for device in self._account_devices(user_hash):
            if not device.get("session_key"):
                continue
            entry.signed_in.add(device["appid"])
            message = self.server.pb.SwitchboardMessage()
            notice = message.device_add
            notice.accept_message_backup = True
            notice.hide_request = False
            notice.new_device_pubkey = entry.key
            if self.server.switchboard.send(device["appid"], message):
                entry.notices += 1
        log.info("TESTNET DEVICE LINK: %d device_add notice(s) sent", entry.notices)

    def login(self, call: Call) -> Reply:
        """The login reply of a device told about a waiting new device names it
        again under "pending_actions"."""
        device = call.device or {}
        entry = self.waiting.get(str(device.get("uname", "")).lower())
        if entry is None or device.get("appid") not in entry.signed_in:
            return self._login(call)
        receipt = self.server.config["login_receipt"]
        added = "pending_actions" not in receipt
        if added:
            receipt["pending_actions"] = {"device_sync": {"accept_message_backup": 1,
                                                          "new_device_pubkey": entry.key}}
        try:
            return self._login(call)
        finally:
            if added:
                receipt.pop("pending_actions", None)

    # -- the signed-in device's push ------------------------------------------

    async def push(self, call: Call) -> Reply:
        payloads = []
        for name in ("devicePayload", "messagePayload"):
            text = call.body.get(name)
            if text is None or text == "":
                continue
            try:
                payload = base64.b64decode(text, validate=True) if isinstance(text, str) else None
            except (binascii.Error, ValueError):
                payload = None
            if not payload:
                log.info("TESTNET DEVICE LINK: %s is not Base64", name)
                return Reply.code(VALIDATION_ERROR)
            payloads.append(payload)
        if not payloads:
            return Reply.code(VALIDATION_ERROR)
        entry = self.waiting.get(str(call.device.get("uname", "")).lower())
        if entry is None:
            log.info("TESTNET DEVICE LINK: push refused, no new device waits")
            return Reply.code(NO_NEW_DEVICE)
        try:
            for payload in payloads:
                await entry.ws.send(payload)
                entry.frames += 1
        except websockets.ConnectionClosed:
            return Reply.code(NO_NEW_DEVICE)
        log.info("TESTNET DEVICE LINK: %d payload(s) relayed", len(payloads))
        return Reply.code(OK)

    # -- control --------------------------------------------------------------

    async def do_device_link(self, request):
        """{"waiting": user hashes with a socket, "frames": relayed per user hash,
        "notices": device_add notices sent per user hash, "headers": the last
        upgrade's headers, "refused": upgrades refused}."""
        return {"waiting": sorted(self.waiting),
                "frames": {name: entry.frames for name, entry in self.waiting.items()},
                "notices": {name: entry.notices for name, entry in self.waiting.items()},
                "headers": self.last_headers, "refused": self.refused}


def register(server) -> DeviceLink:
    """Adds "/pushNewDevice.php", the push-device socket, the `device_link`
    control, and takes over the login (after the modules that wrap it)."""
    link = DeviceLink(server)
    server.api.handlers[PUSH_PATH] = link.push
    server.api.handlers["/doLogin.php"] = link.login
    server.controls.do_device_link = link.do_device_link
    return link

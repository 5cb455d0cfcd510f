"""The switchboard: one sealed WebSocket per signed-in device.

After the upgrade the server answers with `logon`, then the device's stored
backlog after "korvo-last-msg-id", the user's read positions (readpositions.py),
then `sync_end`. Each `send_message` is confirmed to the sender and fanned out
as `download_message` to its targets.
Every MSN-bearing frame to a device takes the next number of that device's one
rising server MSN.
"""
import asyncio
import hashlib
import http
import logging
import time
from typing import Dict, Optional

import websockets
from websockets.legacy.server import WebSocketServerProtocol

from . import cipher, devicelink
from .api import normalise
from .envelope import b64, b64decode

log = logging.getLogger("testnet")

LOGON_REFUSED_WAIT = 5.0


class Protocol(WebSocketServerProtocol):
    """Answers pings only while its device's pongs are switched on."""
    pong_enabled = True

    async def pong(self, data=b""):
        if self.pong_enabled:
            await super().pong(data)


class Connection:
    def __init__(self, ws: Protocol, appid: str):
        self.ws = ws
        self.appid = appid
        self.queue: asyncio.Queue = asyncio.Queue()
        self.writer: Optional[asyncio.Task] = None


class Switchboard:
    def __init__(self, server):
        self.server = server
        self.store = server.store
        self.connections: Dict[str, Connection] = {}
        self.logon_modes: Dict[str, dict] = {}
        self.hold: Dict[str, int] = {}
        self.held: Dict[str, list] = {}
        self.drop: Dict[str, int] = {}
        self.failures: Dict[str, list] = {}
        self.repeat = set()
        self.no_pong = set()
        self.upgrade_headers: Dict[str, list] = {}
        self.last_sends: Dict[str, dict] = {}
        self.ws_server = None

    async def start(self) -> int:
        self.ws_server = await websockets.serve(
            self.handler, "127.0.0.1", 0, create_protocol=Protocol,
            process_request=self.check_upgrade, ping_interval=None,
            max_size=64 * 1024 * 1024, max_queue=None, close_timeout=2)
        return self.ws_server.sockets[0].getsockname()[1]

    async def stop(self) -> None:
        if self.ws_server is not None:
            self.ws_server.close()
            await self.ws_server.wait_closed()

    # -- upgrade and log-on -------------------------------------------------

    async def check_upgrade(self, path, headers):
        if normalise(path.split("?")[0]) == devicelink.PATH:
            return self.server.device_link.check_upgrade(headers)
        if normalise(path.split("?")[0]) != "/switchboard":
            return http.HTTPStatus.NOT_FOUND, [], b"not found\n"
        # Every header of the upgrade in arrival order, for the test that
        # checks the client's log-on headers.
        self.upgrade_headers[headers.get("korvo-appid", "")] = [[name, value] for name, value in headers.raw_items()]
        device = self.store.device(headers.get("korvo-appid", ""))
        if device is None or not device.get("session_key"):
            log.info("TESTNET SWITCHBOARD: upgrade refused, device unknown or not signed in")
            return http.HTTPStatus.FORBIDDEN, [], b"unknown device\n"
        return None

    def _key(self, appid: str) -> bytes:
        device = self.store.device(appid)
        return b64decode(device["session_key"]) if device else b""

    def _frame(self, **kind) -> bytes:
        message = self.server.pb.SwitchboardMessage()
        for name, value in kind.items():
            getattr(message, name).CopyFrom(value)
        return message.SerializeToString()

    async def handler(self, ws: Protocol, path: str) -> None:
        if normalise(path.split("?")[0]) == devicelink.PATH:
            await self.server.device_link.handler(ws)
            return
        headers = ws.request_headers
        appid = headers.get("korvo-appid", "")
        device = self.store.device(appid)
        ws.pong_enabled = appid not in self.no_pong
        pb = self.server.pb.SwitchboardMessage
        mode = self.logon_modes.get(appid) or self.logon_modes.get("*") or {"mode": "normal"}
        if mode["mode"] == "delay":
            await asyncio.sleep(mode["seconds"])
        if mode["mode"] == "silent":
            await self._receive(ws, appid, registered=False)
            return
        token = headers.get("korvo-auth-token", "")
        accepted = (token and token == device["switchboard_token"]
                    and headers.get("korvo-user", "") == device["uname"])
        if not accepted or mode["mode"] == "refuse":
            log.info("TESTNET SWITCHBOARD: log-on refused (%s)", "token" if not accepted else "control")
            await ws.send(cipher.encrypt(self._key(appid), self._frame(logon=pb.Logon(response=False))))
            try:
                await asyncio.wait_for(ws.wait_closed(), LOGON_REFUSED_WAIT)
            except asyncio.TimeoutError:
                await ws.close(1000, "")
            return
        old = self.connections.get(appid)
        if old is not None:
            # Not awaited: a peer that never answers the close must not delay this log-on.
            asyncio.ensure_future(old.ws.close(1000, "replaced by a new log-on"))
        connection = Connection(ws, appid)
        connection.writer = asyncio.ensure_future(self._write(connection))
        self._log_on(connection, device, headers)
        try:
            await self._receive(ws, appid, registered=True)
        finally:
            if self.connections.get(appid) is connection:
                del self.connections[appid]
            connection.writer.cancel()

    def _log_on(self, connection: Connection, device: dict, headers) -> None:
        """Registers the connection and queues logon, backlog and sync_end in one
        step, so no live message can slip in between."""
        pb = self.server.pb.SwitchboardMessage
        try:
            last = int(headers.get("korvo-last-msg-id", "0") or 0)
        except ValueError:
            last = 0
        device["backlog"] = [e for e in device["backlog"] if e["seq"] > last]
        device["last_seen"] = int(time.time())
        self.store.save()
        flags = pb.FeatureFlags(message_upload=True, typing_indicator=pb.FeatureFlags.TypingIndicatorFeature(
            one_to_one_msg_support=True, multi_user_msg_support=True, refresh_time_ms=5000))
        logon = pb.Logon(response=True, api_version=2, last_received_client_msn=device["last_client_msn"],
                         feature_flags=flags, pending_messages_count=len(device["backlog"]))
        self.connections[connection.appid] = connection
        connection.queue.put_nowait(self._frame(logon=logon))
        for entry in sorted(device["backlog"], key=lambda e: e["seq"]):
            connection.queue.put_nowait(b64decode(entry["frame"]))
        for frame in self.server.read_positions.log_on_frames(device):
            connection.queue.put_nowait(frame)
        connection.queue.put_nowait(self._frame(sync_end=pb.SyncEnd()))
        log.info("TESTNET SWITCHBOARD: logged on, %d message(s) in the backlog", len(device["backlog"]))

    async def _write(self, connection: Connection) -> None:
        while True:
            frame = await connection.queue.get()
            try:
                await connection.ws.send(cipher.encrypt(self._key(connection.appid), frame))
            except websockets.ConnectionClosed:
                return

    # -- receiving ----------------------------------------------------------

    async def _receive(self, ws: Protocol, appid: str, registered: bool) -> None:
        try:
            async for data in ws:
                if isinstance(data, str):
                    continue
                plain = cipher.decrypt(self._key(appid), data)
                if plain is None:
                    log.warning("TESTNET SWITCHBOARD: frame does not unseal, ignored")
                    continue
                message = self.server.pb.SwitchboardMessage()
                try:
                    message.ParseFromString(plain)
                except Exception:
                    log.warning("TESTNET SWITCHBOARD: frame does not parse, ignored")
                    continue
                if registered:
                    self._dispatch(appid, message)
        except websockets.ConnectionClosed:
            pass

    def _dispatch(self, appid: str, message) -> None:
        kind = message.WhichOneof("content")
        if kind == "send_message":
            self._send_message(appid, message.send_message)
        elif kind == "device_sync":
            device = self.store.device(appid)
            self.server.read_positions.note(device, message.device_sync)
            for other in self.store.user_devices(device["uname"]):
                if other["appid"] != appid:
                    self.send(other["appid"], message)
        elif kind == "presence":
            self.store.device(appid)["presence"] = message.presence.status
        elif kind == "typing_indicator_subscribe":
            self._answer_subscriptions(appid, message.typing_indicator_subscribe)
        else:
            log.info("TESTNET SWITCHBOARD: %s frame ignored", kind)

    def _answer_subscriptions(self, appid: str, subscribe) -> None:
        pb = self.server.pb.SwitchboardMessage
        codes = pb.SubscribeConversationResp
        answer = pb.TypingIndicatorSubscribeResponse()
        for item in subscribe.subscription_data:
            done = codes.UNSUBSCRIBE_SUCCESS if item.action == pb.SubscribeConversation.UNSUBSCRIBE_REQUEST \
                else codes.SUBSCRIBE_SUCCESS
            answer.subscription_data.add(group_id=item.group_id, code=done)
        self.send(appid, pb(subscribe_resp=answer))

    # -- messages -----------------------------------------------------------

    def _take_msn(self, device: dict) -> int:
        repeat = device["appid"] in self.repeat
        self.repeat.discard(device["appid"])
        return self.store.take_msn(device, repeat)

    def _send_message(self, appid: str, send) -> None:
        pb = self.server.pb.SwitchboardMessage
        sender = self.store.device(appid)
        self.last_sends[appid] = {
            "recipients": [t.app_id for t in send.recipients], "outbox": [t.app_id for t in send.outbox],
            "message_hash": send.message_hash, "body_sha256": hashlib.sha256(send.encrypted_message).hexdigest(),
            "message_type": send.message_type}
        confirmation = pb.SendMessageConfirmation(client_msn=send.client_msn, request_id=send.request_id)
        queued = self.failures.get(appid)
        if send.client_msn <= sender["last_client_msn"]:
            confirmation.error_code = pb.SendMessageConfirmation.DUPLICATE_MESSAGE
        elif queued:
            failure = queued.pop(0)
            sender["last_client_msn"] = send.client_msn
            confirmation.error_code = failure["error_code"]
            if failure["error_detail"]:
                confirmation.error_detail = failure["error_detail"]
        else:
            sender["last_client_msn"] = send.client_msn
            # One instant per message, taken once as integer microseconds: the
            # confirmation and every downloaded copy are derived from it exactly.
            accepted_us = time.time_ns() // 1000
            confirmation.message_id = self._fan_out(sender, send, accepted_us)
            confirmation.timestamp = accepted_us
        confirmation.server_msn = self._take_msn(sender)
        self.store.save()
        frame = self._frame(send_confirmation=confirmation)
        if self.drop.get(appid, 0) > 0:
            # Lost for good: the message is delivered, its MSN taken, so the
            # sender's next confirmation arrives over a gap.
            self.drop[appid] -= 1
        elif self.hold.get(appid, 0) > 0:
            self.hold[appid] -= 1
            self.held.setdefault(appid, []).append(frame)
        elif appid in self.connections:
            self.connections[appid].queue.put_nowait(frame)

    def _fan_out(self, sender: dict, send, accepted_us: int) -> str:
        pb = self.server.pb.SwitchboardMessage
        message_id = self.server.api.new_message_id()
        targets = []
        for target in list(send.recipients) + list(send.outbox):
            if target.app_id != sender["appid"] and target.app_id not in targets:
                if self.store.device(target.app_id) is not None:
                    targets.append(target.app_id)
                else:
                    log.info("TESTNET SWITCHBOARD: unknown target device skipped")
        self.store.messages[message_id] = {"body": b64(send.encrypted_message), "targets": targets,
                                           "from": sender["appid"], "time_us": accepted_us}
        seconds, micro_secs = divmod(accepted_us, 1_000_000)
        for appid in targets:
            device = self.store.device(appid)
            download = pb.DownloadMessage(
                message_id=message_id, message_type=send.message_type, timestamp=seconds,
                micro_secs=micro_secs, read_timestamp=0,
                from_appid=sender["appid"], from_uname=sender["uname"],
                message_body=send.encrypted_message, vgroup_id=send.vgroup_id,
                seq_number=self._take_msn(device))
            frame = self._frame(download_message=download)
            device["backlog"].append({"seq": download.seq_number, "frame": b64(frame)})
            if appid in self.connections:
                self.connections[appid].queue.put_nowait(frame)
        return message_id

    # -- used by the controls ----------------------------------------------

    def send(self, appid: str, message) -> bool:
        connection = self.connections.get(appid)
        if connection is None:
            return False
        connection.queue.put_nowait(message.SerializeToString())
        return True

    def release(self, appid: str) -> int:
        frames = self.held.pop(appid, [])
        self.hold.pop(appid, None)
        connection = self.connections.get(appid)
        for frame in frames:
            if connection is not None:
                connection.queue.put_nowait(frame)
        return len(frames) if connection is not None else 0

    def close(self, appid: str, code: int, reason: str) -> bool:
        """Starts the closing handshake; the peer's answer is not waited for."""
        connection = self.connections.get(appid)
        if connection is None:
            return False
        asyncio.ensure_future(connection.ws.close(code, reason))
        return True

    def set_pong(self, appid: str, enabled: bool) -> None:
        if enabled:
            self.no_pong.discard(appid)
        else:
            self.no_pong.add(appid)
        connection = self.connections.get(appid)
        if connection is not None:
            connection.ws.pong_enabled = enabled

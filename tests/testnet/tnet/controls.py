"""Test controls, reached only from loopback on one path.

A control is a POST of one JSON object with an "action" member; the answer is
a JSON object. Every action is listed in README.md.
"""
import asyncio
import ipaddress
import json
import logging
import secrets
import time
from typing import Optional

from google.protobuf import json_format

from . import cipher, controlchecks
from .api import Reply, normalise
from .controlchecks import ControlError
from .envelope import b64, b64decode, seal_reply

log = logging.getLogger("testnet")

CONTROL_PATH = "/testnet/control"
PUSH_KINDS = {"kick_user", "delete_user", "new_settings", "alert", "network_update",
              "device_add", "device_verification", "compliance_bot", "contact_backup",
              "typing_indicator", "contact_sync", "device_sync", "subscribe_resp", "vinfo"}


def is_loopback(peer) -> bool:
    try:
        return ipaddress.ip_address(peer[0]).is_loopback
    except (TypeError, ValueError, IndexError):
        return False


class Controls:
    def __init__(self, server):
        self.server = server
        self.scripts = {}           # path -> list of {"reply": {...}, "left": n or None}
        self.requests = {}          # path -> count
        self.active = {}            # path -> requests being answered now
        self.max_active = {}        # path -> highest concurrency seen
        self.last = {}              # path -> last request body that opened

    # -- counting ---------------------------------------------------------

    def enter(self, path: str) -> None:
        self.requests[path] = self.requests.get(path, 0) + 1
        self.active[path] = self.active.get(path, 0) + 1
        self.max_active[path] = max(self.max_active.get(path, 0), self.active[path])

    def leave(self, path: str) -> None:
        self.active[path] = self.active.get(path, 1) - 1

    # -- scripted answers -------------------------------------------------

    async def scripted(self, path: str, call) -> Optional[Reply]:
        # Pages outside the envelope (the heartbeat) have no opened body.
        body = getattr(call, "body", None)
        if body is not None:
            self.last[path] = body
        queue = self.scripts.get(path)
        if not queue:
            return None
        entry = queue[0]
        if entry["left"] is not None:
            entry["left"] -= 1
            if entry["left"] <= 0:
                queue.pop(0)
        reply = entry["reply"]
        if reply.get("delay"):
            await asyncio.sleep(float(reply["delay"]))
        if reply.get("silence"):
            return Reply(silent=True)
        if "http_status" in reply:
            return Reply(reply["http_status"], reply.get("body", "").encode("utf-8"), "text/plain")
        if "code" in reply:
            return Reply.code(reply["code"])
        if "body_b64" in reply:
            return Reply(body=b64decode(reply["body_b64"]))
        if "json" in reply:
            if call.key is None:
                return Reply.code(call.failure or 9)
            return Reply(body=seal_reply(call.key, reply["json"]))
        return None

    # -- the control path -------------------------------------------------

    async def handle(self, raw: bytes) -> Reply:
        try:
            request = json.loads(raw.decode("utf-8") or "{}")
            if not isinstance(request, dict):
                raise ControlError("a control is a JSON object")
            action = request.get("action")
            method = getattr(self, "do_" + str(action), None)
            if method is None:
                raise ControlError(f"unknown action {action!r}")
            result = await method(request)
            body = {"ok": True}
            body.update(result or {})
            status = 200
        except (ControlError, ValueError, TypeError, KeyError, json_format.ParseError) as e:
            body, status = {"ok": False, "error": str(e)}, 400
        return Reply(status, json.dumps(body).encode("utf-8"), "application/json")

    def _device(self, request) -> dict:
        device = self.server.store.device(str(request.get("device", "")))
        if device is None:
            raise ControlError("unknown device")
        return device

    def _targets(self, request):
        """Devices named by "device" (one app id) or "user" (every device)."""
        if "user" in request:
            devices = self.server.store.user_devices(str(request["user"]))
            if not devices:
                raise ControlError("unknown user")
            return devices
        return [self._device(request)]

    async def do_push(self, request):
        kind = request.get("kind")
        if kind not in PUSH_KINDS:
            raise ControlError(f"unknown push kind {kind!r}")
        sent = 0
        for device in self._targets(request):
            message = self.server.pb.SwitchboardMessage()
            getattr(message, kind).SetInParent()
            json_format.ParseDict(request.get("fields", {}), getattr(message, kind))
            if self.server.switchboard.send(device["appid"], message):
                sent += 1
        return {"sent": sent}

    async def do_close(self, request):
        device = self._device(request)
        closed = self.server.switchboard.close(device["appid"], int(request.get("code", 1000)),
                                                     str(request.get("reason", "")))
        return {"closed": closed}

    async def do_pong(self, request):
        self.server.switchboard.set_pong(self._device(request)["appid"], bool(request.get("enabled", True)))

    async def do_logon(self, request):
        mode = request.get("mode", "normal")
        if mode not in ("normal", "delay", "refuse", "silent"):
            raise ControlError("mode is normal, delay, refuse or silent")
        appid = self._device(request)["appid"] if "device" in request else "*"
        self.server.switchboard.logon_modes[appid] = {"mode": mode, "seconds": float(request.get("seconds", 0))}

    async def do_hold_confirmations(self, request):
        device = self._device(request)
        self.server.switchboard.hold[device["appid"]] = int(request.get("count", 1))

    async def do_drop_confirmations(self, request):
        device = self._device(request)
        self.server.switchboard.drop[device["appid"]] = controlchecks.count(request.get("count"), default=1)

    async def do_release_confirmations(self, request):
        return {"released": self.server.switchboard.release(self._device(request)["appid"])}

    async def do_fail_confirmation(self, request):
        device = self._device(request)
        enum = self.server.pb.SwitchboardMessage.SendMessageConfirmation.ErrorCode
        code = controlchecks.error_code(request.get("error_code", "SERVER_ERROR"), enum)
        detail = request.get("error_detail", "")
        if not isinstance(detail, str):
            raise ControlError("error_detail is text")
        times = controlchecks.count(request.get("count"), default=1)
        failures = self.server.switchboard.failures.setdefault(device["appid"], [])
        failures.extend({"error_code": code, "error_detail": detail} for _ in range(times))

    async def do_last_send(self, request):
        """The targets, hashes and type of the device's last send_message."""
        return {"send": self.server.switchboard.last_sends.get(self._device(request)["appid"])}

    async def do_upgrade_headers(self, request):
        headers = self.server.switchboard.upgrade_headers.get(self._device(request)["appid"])
        return {"headers": headers or []}

    async def do_repeat_msn(self, request):
        self.server.switchboard.repeat.add(self._device(request)["appid"])

    async def do_set_session_key(self, request):
        device = self._device(request)
        key = b64decode(request.get("key", "")) if request.get("key") else cipher.new_key()
        if cipher.parse_key(key) is None:
            raise ControlError("not a serialised cipher key")
        device["session_key"] = b64(key[:33])
        self.server.store.save()
        return {"key": device["session_key"]}

    async def do_add_device(self, request):
        """A device already registered and signed in, without the request
        round trips; the user is made when it does not exist yet."""
        uname = request.get("uname")
        if not isinstance(uname, str) or not uname:
            raise ControlError("uname is non-empty text")
        appid = request.get("appid", secrets.token_hex(32))
        if not isinstance(appid, str) or not appid:
            raise ControlError("appid is non-empty text")
        pubkey = request.get("pubkey", "")
        if not isinstance(pubkey, str):
            raise ControlError("pubkey is Base64 text")
        keys = {name: self._gcm_key(request, name) for name in ("session_key", "refresh_key")}
        store = self.server.store
        user = store.user(uname)
        if user is None:
            user = {"uname": uname, "devices": [], "attempts": 5,
                    "network_id": self.server.config["network_id"], "salt": "", "mask_hash": "",
                    "created": int(time.time())}
            for name in ("e_username", "blobs", "blobt", "blobw", "sync_mask"):
                user[name] = ""
            store.users[uname] = user
        old = store.device(appid) or {}
        store.devices[appid] = {
            "appid": appid, "uname": uname, "devid1": "", "devid2": str(request.get("devid", "")),
            "refresh_key": keys["refresh_key"], "session_key": keys["session_key"],
            "switchboard_token": secrets.token_hex(16), "pubkey": pubkey,
            "usig": str(request.get("usig", "")), "descr": "", "descr_s": "", "type": "Windows",
            "platform": "4", "fallback": None, "keys": [],
            "last_msn": old.get("last_msn", 0), "last_client_msn": old.get("last_client_msn", 0),
            "backlog": old.get("backlog", []), "last_seen": int(time.time()),
        }
        if appid not in user["devices"]:
            user["devices"].append(appid)
        store.save()
        return {"uname": uname, "appid": appid, **keys,
                "switchboard_token": store.devices[appid]["switchboard_token"]}

    @staticmethod
    def _gcm_key(request, name: str) -> str:
        """Base64 of a serialised AES-256-GCM key: the one given, else a fresh one."""
        if name not in request:
            return b64(cipher.new_key())
        key = b64decode(request[name]) if isinstance(request[name], str) else b""
        parsed = cipher.parse_key(key)
        if parsed is None or parsed[0].cipher_id != cipher.AES256_GCM:
            raise ControlError(f"{name} is not a serialised AES-256-GCM key")
        return b64(key[:33])

    async def do_last_request(self, request):
        path = normalise(request["path"]) if isinstance(request.get("path"), str) else None
        if path not in self.server.api.handlers:
            raise ControlError(f"path {request.get('path')!r} is not a request path this server answers")
        return {"request": self.last.get(path)}

    async def do_script(self, request):
        path = normalise(request["path"]) if isinstance(request.get("path"), str) else None
        if path not in self.server.api.handlers:
            raise ControlError(f"path {request.get('path')!r} is not a request path this server answers")
        reply = controlchecks.script_reply(request.get("reply"))
        left = controlchecks.count(request.get("count"))
        self.scripts.setdefault(path, []).append({"reply": reply, "left": left})

    async def do_unscript(self, request):
        if "path" in request:
            self.scripts.pop(normalise(str(request["path"])), None)
        else:
            self.scripts.clear()

    async def do_counts(self, request):
        return {"requests": dict(self.requests), "active": dict(self.active),
                "max_active": dict(self.max_active)}

    async def do_reset_counts(self, request):
        self.requests.clear()
        self.max_active.clear()
        self.max_active.update({p: n for p, n in self.active.items() if n})

    async def do_configure(self, request):
        """Changes server settings: any of the keys of the default configuration."""
        config = self.server.config
        config.update(controlchecks.settings(request.get("settings", {})))
        return {"settings": config}

    async def do_state(self, request):
        """What tests need to see: users, devices and who is connected."""
        store = self.server.store
        return {"users": sorted(store.users),
                "devices": {a: {"uname": d["uname"], "last_msn": d["last_msn"],
                                "last_client_msn": d["last_client_msn"],
                                "backlog": len(d["backlog"]), "keys": len(d["keys"]),
                                "fallback_eccid": (d.get("fallback") or {}).get("eccid")}
                            for a, d in store.devices.items()},
                "connected": sorted(self.server.switchboard.connections)}

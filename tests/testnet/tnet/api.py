"""The request interface: one handler per path, behind the encrypted envelope."""
import asyncio
import hashlib
import logging
import os
import secrets
import time
import uuid
from dataclasses import dataclass, field
from typing import Callable, Dict, Optional

from . import bsonwriter, cipher, ecsig
from .envelope import b64, b64decode, open_body, parse_multipart, seal_reply, unwrap_request_key

log = logging.getLogger("testnet")

# API status codes the server answers with as short decimal bodies.
OK = 0
NOT_A_USER = 2
DEVICE_NOT_IN_ACCOUNT = 5
VALIDATION_ERROR = 9
BAD_CREDENTIALS = 13
TOO_MANY_ATTEMPTS = 14
NOTHING_STORED = 16
DECRYPTION_ERROR = 17
SESSION_EXPIRED = 77

PREFIX = "/117/src"
ATTEMPTS = 5
# scrypt N = 2^17 (id 1) or bcrypt cost 15 (id 5), as the client's KDF table names them.
KDF_SALT_LEN = {1: 16, 2: 16, 3: 16, 4: 16, 5: 22}
BCRYPT_ALPHABET = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
EMPTY_BLOBR = b64(bytes(500))


def normalise(path: str) -> str:
    """The path without the "/117/src" prefix that ".php" endpoints may carry."""
    if path.startswith(PREFIX + "/"):
        path = path[len(PREFIX):]
    return path.rstrip("/") or "/"


@dataclass
class Reply:
    status: int = 200
    body: bytes = b""
    content_type: str = "application/octet-stream"
    silent: bool = False

    @staticmethod
    def code(value: int) -> "Reply":
        return Reply(body=str(value).encode("ascii"), content_type="text/plain")


@dataclass
class Call:
    """One request after its envelope was opened."""
    path: str
    parts: Dict[str, bytes]
    body: Optional[dict] = None
    key: Optional[bytes] = None
    device: Optional[dict] = None
    failure: Optional[int] = None
    extra: dict = field(default_factory=dict)

    def seal(self, value) -> Reply:
        return Reply(body=seal_reply(self.key, value))


def new_salt(kdf_id: int) -> bytes:
    """Serialised key-derivation parameters: the id byte and a fresh salt."""
    if kdf_id == 5:
        text = "".join(secrets.choice(BCRYPT_ALPHABET) for _ in range(22))
        return bytes([5]) + text.encode("ascii")
    return bytes([kdf_id]) + os.urandom(KDF_SALT_LEN.get(kdf_id, 16))


class Api:
    OUT_OF_SESSION = {"/registerUserCheck.php", "/registerUser.php", "/api/v1/register"}

    def __init__(self, server):
        self.server = server
        self.store = server.store
        self.handlers: Dict[str, Callable] = {
            "/registerUserCheck.php": self.register_check,
            "/registerUser.php": self.register_user,
            "/api/v1/register": self.register_user,
            "/doLogin.php": self.login,
            "/getUserInfo.php": self.user_info,
            "/v2/getUserInfo.php": self.user_info,
            "/getNetworkConfig.php": self.network_config,
            "/getNetworkInfo.php": self.network_info,
            "/getQuickResponses.php": self.quick_responses,
            "/downloadMessage.php": self.download_message,
            "/getGroupBackup.php": self.get_group_backup,
            "/setGroupBackup.php": self.set_group_backup,
            "/getContacts.php": self.get_contacts,
            "/setContacts.php": self.set_contacts,
            "/rotateKey.php": self.rotate_key,
            "/getUserStatus.php": self.user_status,
        }

    # -- envelope ---------------------------------------------------------

    def open(self, path: str, content_type: str, raw: bytes) -> Call:
        parts = parse_multipart(content_type, raw) or {}
        call = Call(path, parts)
        json_id = parts.get("json_id", b"")
        secure = parts.get("json_secure", b"")
        if path in self.OUT_OF_SESSION:
            call.key = unwrap_request_key(json_id, self.server.private_keys)
            if call.key is None:
                call.failure = DECRYPTION_ERROR
                return call
        else:
            call.device = self.store.device(json_id.decode("latin-1").strip())
            if call.device is None:
                call.failure = DEVICE_NOT_IN_ACCOUNT
                return call
            if path == "/doLogin.php":
                return self._open_login(call, secure)
            call.key = b64decode(call.device.get("session_key", ""))
            if not call.key:
                call.failure = SESSION_EXPIRED
                return call
        call.body = open_body(call.key, secure)
        if call.body is None:
            call.failure = DECRYPTION_ERROR
        return call

    def _open_login(self, call: Call, secure: bytes) -> Call:
        """A user login is sealed with the device's refresh key, a relogin
        with its current session key."""
        for name in ("refresh_key", "session_key"):
            key = b64decode(call.device.get(name, ""))
            body = open_body(key, secure) if key else None
            if body is not None:
                call.key, call.body = key, body
                call.extra["sealed_with"] = name
                return call
        call.failure = DECRYPTION_ERROR
        return call

    async def handle(self, path: str, content_type: str, raw: bytes) -> Reply:
        handler = self.handlers.get(path)
        if handler is None:
            log.warning("TESTNET HTTP: no such path %s, answering 404", path)
            return Reply(404, b"not found", "text/plain")
        call = self.open(path, content_type, raw)
        scripted = await self.server.controls.scripted(path, call)
        if scripted is not None:
            return scripted
        if call.failure is not None:
            log.info("TESTNET HTTP: %s refused with status %d", path, call.failure)
            return Reply.code(call.failure)
        reply = handler(call)
        if asyncio.iscoroutine(reply):
            reply = await reply
        return reply

    # -- registration -----------------------------------------------------

    def register_check(self, call: Call) -> Reply:
        body, cfg = call.body, self.server.config
        uname = str(body.get("uname", ""))
        if not uname:
            return Reply.code(VALIDATION_ERROR)
        user = self.store.user(uname)
        if body.get("salt") == 1:
            salt = user.get("salt") if user else None
            if not salt:
                salt = self.store.pending_salts.get(uname) or b64(new_salt(cfg["kdf_id"]))
                self.store.pending_salts[uname] = salt
                self.store.save()
            return call.seal({"salt": salt})
        if user is None:
            reply = {"is_ato_enabled": cfg["ato_enabled"]}
            if uname in self.store.pending_salts:
                reply["salt"] = self.store.pending_salts[uname]
            return call.seal(reply)
        mask = str(body.get("mask_hash", ""))
        if mask and mask == user.get("mask_hash"):
            user["attempts"] = ATTEMPTS
            self.store.save()
            reply = {"is_ato_enabled": cfg["ato_enabled"], "blobr": user.get("blobr") or EMPTY_BLOBR}
            for name in ("salt", "blobt", "blobw"):
                if user.get(name):
                    reply[name] = user[name]
            return call.seal(reply)
        user["attempts"] = max(0, user.get("attempts", ATTEMPTS) - 1)
        self.store.save()
        log.info("TESTNET REGISTER: mask hash mismatch, %d attempts left", user["attempts"])
        if user["attempts"] == 0:
            return call.seal({"error": TOO_MANY_ATTEMPTS, "attempts_remaining": 0})
        return call.seal({"error": BAD_CREDENTIALS, "attempts_remaining": user["attempts"]})

    def register_user(self, call: Call) -> Reply:
        body = call.body
        uname, appid = str(body.get("uname", "")), str(body.get("appid", ""))
        refresh_key = b64decode(body.get("refresh_key", ""))
        if not uname or not appid or cipher.parse_key(refresh_key) is None:
            return self._register_reply(call, VALIDATION_ERROR)
        user = self.store.user(uname)
        mask = str(body.get("mask_hash", ""))
        if user is not None and (not mask or mask != user.get("mask_hash")):
            log.info("TESTNET REGISTER: device refused, mask hash does not match")
            return self._register_reply(call, BAD_CREDENTIALS)
        if not self._registration_signed(body, user):
            return self._register_reply(call, VALIDATION_ERROR)
        if user is None:
            user = {"uname": uname, "devices": [], "attempts": ATTEMPTS,
                    "network_id": self.server.config["network_id"],
                    "salt": self.store.pending_salts.pop(uname, ""), "mask_hash": mask,
                    "created": int(time.time())}
            for name in ("e_username", "blobs", "blobt", "blobw", "sync_mask"):
                user[name] = str(body.get(name, ""))
            self.store.users[uname] = user
        elif body.get("change_password") is True and body.get("blobt"):
            for name in ("blobt", "blobw", "sync_mask"):
                if body.get(name):
                    user[name] = str(body[name])
        if body.get("rekey") == 1 and body.get("blobs"):
            user["blobs"] = str(body["blobs"])
        old = self.store.device(appid) or {}
        ecckey = body.get("ecckey") if isinstance(body.get("ecckey"), dict) else {}
        self.store.devices[appid] = {
            "appid": appid, "uname": uname,
            "devid1": str(body.get("devid1", "")), "devid2": str(body.get("devid2", "")),
            "refresh_key": b64(refresh_key), "session_key": "", "switchboard_token": "",
            "pubkey": str(body.get("blobe", "")), "usig": str(body.get("blobf", "")),
            "descr": str(body.get("descr", "")), "descr_s": str(body.get("descr_s", "")),
            "type": str(body.get("type", "")), "platform": str(body.get("platform", "")),
            "fallback": {k: ecckey.get(k) for k in ("eccid", "eccpub", "eccsig")} if ecckey.get("eccpub") else None,
            "keys": [], "last_msn": old.get("last_msn", 0),
            "last_client_msn": old.get("last_client_msn", 0), "backlog": old.get("backlog", []),
            "last_seen": 0,
        }
        if appid not in user["devices"]:
            user["devices"].append(appid)
        self.store.save()
        log.info("TESTNET REGISTER: device registered, user has %d device(s)", len(user["devices"]))
        return self._register_reply(call, OK)

    @staticmethod
    def _registration_signed(body: dict, user: Optional[dict]) -> bool:
        """The node key "blobe" must be signed ("blobf") by the account's root
        key, and the fallback key by the node key. The root key is the one the
        account has, unless the account is new or re-keyed."""
        rekeyed = body.get("rekey") == 1
        root = body.get("blobs", "") if user is None or rekeyed else user.get("blobs", "")
        node = b64decode(body.get("blobe", ""))
        if not ecsig.verify(b64decode(root), b64decode(body.get("blobf", "")), node):
            log.warning("TESTNET REGISTER: blobf does not verify over blobe with the root key")
            return False
        ecckey = body.get("ecckey")
        if not isinstance(ecckey, dict) or not ecckey.get("eccpub"):
            return True
        if not ecsig.verify(node, b64decode(ecckey.get("eccsig", "")), b64decode(ecckey["eccpub"])):
            log.warning("TESTNET REGISTER: the fallback key's signature does not verify with blobe")
            return False
        return True

    def _register_reply(self, call: Call, status: int) -> Reply:
        if call.path == "/api/v1/register" and status == OK:
            self.server.transaction_id += 1
            return call.seal({"transactionId": self.server.transaction_id, "legacyCode": OK})
        return Reply.code(status)

    # -- login ------------------------------------------------------------

    def login(self, call: Call) -> Reply:
        body, device = call.body, call.device
        if body.get("uname") and body.get("uname") != device["uname"]:
            return Reply.code(DEVICE_NOT_IN_ACCOUNT)
        if call.extra.get("sealed_with") == "refresh_key":
            session_key = b64decode(body.get("session_key", ""))
            parsed = cipher.parse_key(session_key)
            if parsed is None or parsed[0].cipher_id != cipher.AES256_GCM:
                return Reply.code(VALIDATION_ERROR)
            device["session_key"] = b64(session_key[:33])
            device["switchboard_token"] = secrets.token_hex(16)
            call.key = session_key[:33]
        device["last_seen"] = int(time.time())
        self.store.save()
        now = int(time.time())
        cfg = self.server.config
        receipt = {
            "time": now,
            "switchboard_token": device["switchboard_token"],
            "switchboard_server": self.server.switchboard_url,
            "get_user_info_version": cfg["get_user_info_version"],
            "mls_service_status": 1, "mls_identity_only": False,
            "sessionExpiresAt": now + 86400, "user_refresh_interval": 1800,
            "suspend_flag": 0, "pwflag": 0, "update": 0, "sync_flag": False,
            "netflag": False, "isUvoNetwork": False, "is_admin": False,
            "allow_network_invites": False,
            "file_api_version": 1, "call_api_version": 0, "network_version": 1,
            "fallback_ecc_id": (device.get("fallback") or {}).get("eccid", 0),
            "env": {"network": cfg["network_id"]}, "permissions": {},
        }
        # A null in the setting leaves that key out of the receipt.
        for key, value in cfg["login_receipt"].items():
            if value is None:
                receipt.pop(key, None)
            else:
                receipt[key] = value
        log.info("TESTNET LOGIN: device signed in")
        return call.seal(receipt)

    # -- users ------------------------------------------------------------

    def _device_entry(self, device: dict) -> dict:
        entry = {"appid": device["appid"], "devid2": device["devid2"],
                 "pubkey": device["pubkey"], "pubkey2": device["pubkey"], "usig": device["usig"]}
        key = self._handed_out_key(device)
        if key:
            entry.update({"eccid": key["eccid"], "ecc": key["eccpub"], "eccsig": key["eccsig"]})
        return entry

    def _handed_out_key(self, device: dict) -> Optional[dict]:
        """The message key others encrypt to: in "one-time" mode the oldest
        unused uploaded key (used up by handing it out), else the fallback key."""
        if self.server.config["key_mode"] == "one-time":
            for key in device["keys"]:
                if not key.get("used") and not key.get("fallback"):
                    key["used"] = True
                    self.store.save()
                    return key
        return device.get("fallback")

    def user_info(self, call: Call) -> Reply:
        targets = call.body.get("targets")
        if not isinstance(targets, list):
            return call.seal([])
        entries = []
        for target in targets:
            if not isinstance(target, dict):
                continue
            uname = str(target.get("uname", ""))
            user = self.store.user(uname)
            if user is None:
                entries.append({"uname": uname, "ret_code": NOT_A_USER})
                continue
            entry = {"uname": uname, "network_id": user["network_id"], "is_bot": 0, "ret_code": OK,
                     "devices": [self._device_entry(d) for d in self.store.user_devices(uname)]}
            if user.get("blobs"):
                entry["skey"] = user["blobs"]
            entries.append(entry)
        return call.seal(entries)

    def user_status(self, call: Call) -> Reply:
        asked = call.body.get("users")
        if not isinstance(asked, list):
            return Reply.code(VALIDATION_ERROR)
        answers = []
        for item in asked:
            uname = str(item.get("uname", "")) if isinstance(item, dict) else ""
            user = self.store.user(uname)
            if user is None:
                continue
            devices = self.store.user_devices(uname)
            answers.append({
                "uname": uname, "networkId": user["network_id"], "isActive": 1, "isSuspended": 0,
                "isNonFederated": 0, "hasNoDevices": 0 if devices else 1, "hasProfileChanged": 0,
                "isBot": 0, "hasKeyChanged": 0, "signingKey": user.get("blobs", ""),
                "lastActivityTime": max([d.get("last_seen", 0) for d in devices] or [0]),
                "securityLevelIds": [], "accountType": 0, "source": "", "roomVersion": 0})
        return call.seal({"users": answers})

    # -- network ----------------------------------------------------------

    def network_config(self, call: Call) -> Reply:
        return call.seal(self.server.config["network_config"])

    def network_info(self, call: Call) -> Reply:
        """The network's name and version as a BSON document, sealed like any
        in-session reply; clients ask for it after a network_update push."""
        return Reply(body=cipher.encrypt(call.key, bsonwriter.encode(self.server.config["network_info"])))

    def quick_responses(self, call: Call) -> Reply:
        return call.seal({"quickResponses": self.server.config["quick_responses"]})

    # -- messages and backups ---------------------------------------------

    def download_message(self, call: Call) -> Reply:
        message = self.store.messages.get(str(call.body.get("msgid", "")))
        if message is None or call.device["appid"] not in message["targets"]:
            return Reply.code(NOTHING_STORED)
        return Reply(body=b64decode(message["body"]))

    def _store_blob(self, call: Call, slot: str) -> Reply:
        blob = call.parts.get("blob", b"")
        digest = str(call.body.get("hash", ""))
        if not blob or (digest and digest.lower() != hashlib.sha256(blob).hexdigest()):
            return Reply.code(VALIDATION_ERROR)
        user = self.store.user(call.device["uname"])
        user[slot] = {"blob": b64(blob), "ver": call.body.get("ver", 0), "hash": digest}
        self.store.save()
        return Reply.code(OK)

    def set_group_backup(self, call: Call) -> Reply:
        return self._store_blob(call, "group_backup")

    def set_contacts(self, call: Call) -> Reply:
        return self._store_blob(call, "contacts")

    def get_group_backup(self, call: Call) -> Reply:
        stored = self.store.user(call.device["uname"]).get("group_backup")
        return Reply(body=b64decode(stored["blob"])) if stored else Reply.code(NOTHING_STORED)

    def get_contacts(self, call: Call) -> Reply:
        stored = self.store.user(call.device["uname"]).get("contacts")
        return Reply(body=b64decode(stored["blob"])) if stored else Reply.code(OK)

    def rotate_key(self, call: Call) -> Reply:
        keys = call.body.get("keys")
        device = call.device
        node_key = b64decode(device.get("pubkey", ""))
        if not isinstance(keys, list) or not keys:
            return Reply.code(VALIDATION_ERROR)
        accepted = []
        for key in keys:
            if not isinstance(key, dict) or not isinstance(key.get("eccid"), int):
                return Reply.code(VALIDATION_ERROR)
            pub, sig = b64decode(key.get("eccpub", "")), b64decode(key.get("eccsig", ""))
            if not ecsig.verify(node_key, sig, pub):
                log.warning("TESTNET ROTATE KEY: signature of key %d does not verify", key["eccid"])
                return Reply.code(VALIDATION_ERROR)
            accepted.append({"eccid": key["eccid"], "eccpub": b64(pub), "eccsig": b64(sig),
                             "fallback": False, "used": False})
        if call.body.get("fallback") in (1, True):
            accepted[0]["fallback"] = True
            device["fallback"] = {k: accepted[0][k] for k in ("eccid", "eccpub", "eccsig")}
        device["keys"].extend(accepted)
        self.store.save()
        log.info("TESTNET ROTATE KEY: stored %d key(s)", len(accepted))
        return Reply.code(OK)

    def new_message_id(self) -> str:
        return uuid.uuid4().hex

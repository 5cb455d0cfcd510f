"""User validation on the test network: the getUserInfo answer with the
optional fields, a check of every identity chain before it is served, and
the controls that change users' keys or add users in bulk.

A chain that does not verify is logged and served all the same: checking it
is the client's job, and the tests need the broken ones to arrive.
"""
import functools
import logging
import secrets
import time

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

from . import ecsig
from .api import NOT_A_USER, OK, Reply
from .controlchecks import ControlError
from .envelope import b64, b64decode

log = logging.getLogger("testnet")

PATHS = ("/getUserInfo.php", "/v2/getUserInfo.php")
MAX_SYNTHETIC = 2000


@functools.lru_cache(maxsize=4096)
def signed(public_blob: bytes, signature_blob: bytes, data: bytes) -> bool:
    """ecsig.verify, remembered: every send asks for the same few chains
    again, and checking them anew made the server the senders' bottleneck."""
    return ecsig.verify(public_blob, signature_blob, data)


def ec_public(key) -> bytes:
    """The client's serialised public key: curve id 0, then the SEC 1 point."""
    return b"\x00" + key.public_key().public_bytes(serialization.Encoding.X962,
                                                   serialization.PublicFormat.UncompressedPoint)


def ec_sign(key, data: bytes) -> bytes:
    """The client's serialised signature: P-521 and SHA-512, pad count, DER."""
    der = key.sign(data, ec.ECDSA(hashes.SHA512()))
    pad = 143 - 2 - len(der)
    return bytes([0x03, pad]) + bytes(pad) + der


class UserValidation:
    def __init__(self, server):
        self.server = server
        self.retention_bot = None   # {"uname", "network_id", "skey", "attestation"}

    @property
    def store(self):
        return self.server.store

    # -- the answer ---------------------------------------------------------

    def chain_ok(self, user: dict, device: dict, served: dict) -> bool:
        root = b64decode(user.get("blobs", ""))
        node = b64decode(device.get("pubkey", ""))
        if not signed(root, b64decode(device.get("usig", "")), node):
            return False
        if "ecc" in served:
            return signed(node, b64decode(served["eccsig"]), b64decode(served["ecc"]))
        return True

    def user_info(self, call) -> Reply:
        targets = call.body.get("targets")
        if not isinstance(targets, list):
            return call.seal([])
        show_alias = call.body.get("show_alias") in (1, True)
        entries = []
        for target in targets:
            if not isinstance(target, dict):
                continue
            uname = str(target.get("uname", ""))
            user = self.store.user(uname)
            if user is None:
                entries.append({"uname": uname, "ret_code": NOT_A_USER})
                continue
            devices = []
            for device in self.store.user_devices(uname):
                served = self.server.api._device_entry(device)
                if not self.chain_ok(user, device, served):
                    log.warning("TESTNET USER INFO: device %s... of %s... has a chain that does not verify",
                                device["appid"][:10], uname[:10])
                devices.append(served)
            entry = {"uname": uname, "network_id": user["network_id"], "is_bot": 0, "ret_code": OK,
                     "devices": devices}
            if user.get("blobs"):
                entry["skey"] = user["blobs"]
            if show_alias and user.get("e_username"):
                entry["emailId"] = user["e_username"]
            bot = self.retention_bot
            if bot and bot.get("attestation"):
                entry["attestation"] = bot["attestation"]
            entries.append(entry)
        if self.retention_bot:
            bot = self.retention_bot
            entries.append({"uname": bot["uname"], "network_id": bot["network_id"], "is_bot": 1,
                            "ret_code": OK, "skey": bot["skey"], "is_retention_bot": 1})
        return call.seal(entries)

    # -- controls -----------------------------------------------------------

    def _user(self, request) -> dict:
        user = self.store.user(str(request.get("user", "")))
        if user is None:
            raise ControlError("unknown user")
        return user

    async def do_reset_root_key(self, request):
        """A new root key for the user; every device is signed again with it."""
        user = self._user(request)
        root = ec.generate_private_key(ec.SECP521R1())
        user["blobs"] = b64(ec_public(root))
        for device in self.store.user_devices(user["uname"]):
            device["usig"] = b64(ec_sign(root, b64decode(device.get("pubkey", ""))))
        self.store.save()
        return {"skey": user["blobs"]}

    async def do_corrupt_usig(self, request):
        """Flips the last byte of the device's signature: its chain stops verifying."""
        device = self.store.device(str(request.get("device", "")))
        if device is None or not device.get("usig"):
            raise ControlError("unknown device")
        usig = bytearray(b64decode(device["usig"]))
        usig[-1] ^= 0x01
        device["usig"] = b64(bytes(usig))
        self.store.save()

    async def do_retention_bot(self, request):
        """Adds the network's data-retention bot to every answer (none: removes it)."""
        if not request.get("name"):
            self.retention_bot = None
            return
        for field in ("name", "key"):
            if not isinstance(request.get(field), str):
                raise ControlError(f"{field} is text")
        attestation = request.get("attestation", "")
        if not isinstance(attestation, str):
            raise ControlError("attestation is text")
        network = request.get("network_id", "compliance-net")
        if not isinstance(network, str):
            raise ControlError("network_id is text")
        self.retention_bot = {"uname": request["name"], "skey": request["key"], "network_id": network,
                              "attestation": attestation}

    async def do_synthetic_users(self, request):
        """count users with `devices` devices each, real keys, stored at once."""
        count = request.get("count")
        per_user = request.get("devices", 1)
        if not isinstance(count, int) or not 0 < count <= MAX_SYNTHETIC:
            raise ControlError(f"count is a whole number from 1 to {MAX_SYNTHETIC}")
        if not isinstance(per_user, int) or not 0 < per_user <= 10:
            raise ControlError("devices is a whole number from 1 to 10")
        network = self.server.config["network_id"]
        unames = []
        for _ in range(count):
            uname = secrets.token_hex(32)
            root = ec.generate_private_key(ec.SECP521R1())
            user = {"uname": uname, "devices": [], "attempts": 5, "network_id": network, "salt": "",
                    "mask_hash": "", "created": int(time.time()), "e_username": f"{uname[:12]}@synthetic.test",
                    "blobs": b64(ec_public(root)), "blobt": "", "blobw": "", "sync_mask": ""}
            for _ in range(per_user):
                node = ec.generate_private_key(ec.SECP521R1())
                node_pub = ec_public(node)
                fallback_pub = ec_public(ec.generate_private_key(ec.SECP521R1()))
                appid = secrets.token_hex(32)
                self.store.devices[appid] = {
                    "appid": appid, "uname": uname, "devid1": "", "devid2": secrets.token_hex(16),
                    "refresh_key": "", "session_key": "", "switchboard_token": "",
                    "pubkey": b64(node_pub), "usig": b64(ec_sign(root, node_pub)), "descr": "", "descr_s": "",
                    "type": "Windows", "platform": "4", "keys": [],
                    "fallback": {"eccid": 100000, "eccpub": b64(fallback_pub),
                                 "eccsig": b64(ec_sign(node, fallback_pub))},
                    "last_msn": 0, "last_client_msn": 0, "backlog": [], "last_seen": int(time.time()),
                }
                user["devices"].append(appid)
            self.store.users[uname] = user
            unames.append(uname)
        self.store.save()
        return {"unames": unames}


def register(server) -> UserValidation:
    """Answers the user-information paths and adds the controls."""
    validation = UserValidation(server)
    for path in PATHS:
        server.api.handlers[path] = validation.user_info
    for name in ("reset_root_key", "corrupt_usig", "retention_bot", "synthetic_users"):
        setattr(server.controls, "do_" + name, getattr(validation, "do_" + name))
    return validation

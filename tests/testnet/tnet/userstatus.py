"""User status and profiles on the test network: the getUserStatus answer
from stored per-user state, the sealed BSON profile of getUserProfile, and
the controls that set them or leave keys out of the next answer.

A user's status starts from what the store knows (network, devices, root
key); "set_user_status" overrides single keys. "hasKeyChanged" turns 1 by
itself when the user's root key differs from the one this server last
answered for that user (after "reset_root_key").
"""
import logging

from . import bsonwriter, cipher
from .api import VALIDATION_ERROR, Reply
from .controlchecks import ControlError
from .envelope import b64decode

log = logging.getLogger("testnet")

STATUS_PATHS = ("/getUserStatus.php",)
PROFILE_PATHS = ("/getUserProfile.php",)
STATUS_KEYS = ("uname", "networkId", "isActive", "isSuspended", "isNonFederated", "hasNoDevices",
               "hasProfileChanged", "isBot", "hasKeyChanged", "signingKey", "lastActivityTime",
               "securityLevelIds", "accountType", "source", "roomVersion", "crossBoundary")
PROFILE_KEYS = ("modified", "first_name", "last_name", "phone_number", "country_code", "is_bot",
                "profile_image")


class UserStatus:
    def __init__(self, server):
        self.server = server
        self.store = server.store
        self.overrides = {}      # uname -> {status key: value}
        self.served_keys = {}    # uname -> root key last answered
        self.drop_status = set()  # keys left out of the next status answer
        self.profiles = {}       # uname -> {profile key: value}
        self.drop_profile = set()
        self.empty_profile = False

    # -- answers ------------------------------------------------------------

    def _status_of(self, uname: str, user: dict) -> dict:
        devices = self.store.user_devices(uname)
        key = user.get("blobs", "")
        changed = 1 if uname in self.served_keys and self.served_keys[uname] != key else 0
        answer = {
            "uname": uname, "networkId": user["network_id"], "isActive": 1, "isSuspended": 0,
            "isNonFederated": 0, "hasNoDevices": 0 if devices else 1, "hasProfileChanged": 0,
            "isBot": 0, "hasKeyChanged": changed, "signingKey": key,
            "lastActivityTime": max([d.get("last_seen", 0) for d in devices] or [0]),
            "securityLevelIds": [], "accountType": 0, "source": "", "roomVersion": 0}
        answer.update(self.overrides.get(uname, {}))
        self.served_keys[uname] = key
        return answer

    def user_status(self, call) -> Reply:
        asked = call.body.get("users")
        if not isinstance(asked, list):
            return Reply.code(VALIDATION_ERROR)
        drop, self.drop_status = self.drop_status, set()
        answers = []
        for item in asked:
            uname = str(item.get("uname", "")) if isinstance(item, dict) else ""
            user = self.store.user(uname)
            if user is None:
                continue
            answer = self._status_of(uname, user)
            answers.append({k: v for k, v in answer.items() if k not in drop})
        return call.seal({"users": answers})

    def user_profile(self, call) -> Reply:
        uname = str(call.body.get("target_uname", ""))
        if self.store.user(uname) is None:
            return Reply.code(VALIDATION_ERROR)
        if self.empty_profile:
            self.empty_profile = False
            return Reply(body=cipher.encrypt(call.key, b""))
        drop, self.drop_profile = self.drop_profile, set()
        profile = {"modified": "0", "first_name": "", "last_name": "", "phone_number": "",
                   "country_code": "", "is_bot": "0", "profile_image": b""}
        profile.update(self.profiles.get(uname, {}))
        document = {k: v for k, v in profile.items() if k not in drop}
        return Reply(body=cipher.encrypt(call.key, bsonwriter.encode(document)))

    # -- controls -----------------------------------------------------------

    def _uname(self, request) -> str:
        uname = str(request.get("user", ""))
        if self.store.user(uname) is None:
            raise ControlError("unknown user")
        return uname

    @staticmethod
    def _keys(request, allowed) -> set:
        keys = request.get("keys", [])
        if not isinstance(keys, list) or any(k not in allowed for k in keys):
            raise ControlError("keys are names of the answer's keys")
        return set(keys)

    async def do_set_user_status(self, request):
        """Overrides keys of the user's status answer (none given: back to the stored state)."""
        uname = self._uname(request)
        fields = request.get("fields", {})
        if not isinstance(fields, dict) or any(k not in STATUS_KEYS or k == "uname" for k in fields):
            raise ControlError("fields are status keys other than uname")
        if fields:
            self.overrides.setdefault(uname, {}).update(fields)
        else:
            self.overrides.pop(uname, None)
        return {"status": self.overrides.get(uname, {})}

    async def do_drop_status_keys(self, request):
        """Leaves the keys out of every entry of the next status answer."""
        self.drop_status = self._keys(request, STATUS_KEYS)

    async def do_set_profile(self, request):
        """Stores profile fields; "profile_image" is Base64."""
        uname = self._uname(request)
        fields = request.get("fields", {})
        if not isinstance(fields, dict) or any(k not in PROFILE_KEYS for k in fields):
            raise ControlError("fields are profile keys")
        stored = self.profiles.setdefault(uname, {})
        for key, value in fields.items():
            if key == "profile_image":
                if not isinstance(value, str):
                    raise ControlError("profile_image is Base64 text")
                stored[key] = b64decode(value)
            elif isinstance(value, (str, int)) and not isinstance(value, bool):
                stored[key] = str(value)
            else:
                raise ControlError(f"{key} is text or a whole number")

    async def do_drop_profile_keys(self, request):
        """Leaves keys out of the next profile answer, or ("empty": true) answers an empty body."""
        self.drop_profile = self._keys(request, PROFILE_KEYS)
        self.empty_profile = bool(request.get("empty", False))


def register(server) -> UserStatus:
    """Answers the status and profile paths and adds the controls."""
    status = UserStatus(server)
    for path in STATUS_PATHS:
        server.api.handlers[path] = status.user_status
    for path in PROFILE_PATHS:
        server.api.handlers[path] = status.user_profile
    for name in ("set_user_status", "drop_status_keys", "set_profile", "drop_profile_keys"):
        setattr(server.controls, "do_" + name, getattr(status, "do_" + name))
    return status

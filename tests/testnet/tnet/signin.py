"""Sign-in requests beside registration and login: provisioning and the
account-takeover update, and what the state control shows of each user's
stored conversation backup."""
import base64
import hashlib
import logging
import secrets

from .api import ATTEMPTS, NOT_A_USER, OK, VALIDATION_ERROR, Reply
from .envelope import b64decode

log = logging.getLogger("testnet")

EMAIL_EXISTS = 6
USER_EXISTS = 6
ONPREM_BEGIN_STEP = 0
FINISHED_STEP = 24
# bcrypt's own base-64 alphabet, for the salt text of the on-premises hash.
BCRYPT_ALPHABET = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
                                "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")


# The client names a user by SHA-256 over the UTF-8 name repeated this often.
ID_HASH_ROUNDS = 11759


def user_id_hash(name: str) -> str:
    return hashlib.sha256(name.encode("utf-8") * ID_HASH_ROUNDS).hexdigest()


def onprem_salt() -> str:
    """A password-hash salt as the provisioning server hands it out: the
    KDF id 5 (bcrypt) as a character, then the 22-character salt text."""
    text = base64.b64encode(secrets.token_bytes(16)).decode().rstrip("=").translate(BCRYPT_ALPHABET)
    return "\x05" + text


ATO_MODES = ("generate_code", "block_add_device", "verify_by_email")


class SignIn:
    def __init__(self, server):
        self.server = server
        self.store = server.store
        self.provisioned = []
        # The on-premises network: its registration token and whether its
        # users choose their own password.
        self.onprem = {"token": "testnet-network-token", "can_change_password": 0}

    def provision_user(self, call) -> Reply:
        """Answers the next step, or refuses an e-mail address that already
        names a user with its code and the address."""
        body = call.body or {}
        if not body:
            return Reply.code(VALIDATION_ERROR)
        if body.get("step") == ONPREM_BEGIN_STEP and "regtoken" in body:
            return self.onprem_begin(call, body)
        email = str(body.get("email", ""))
        if email and self.store.user(email) is not None:
            log.info("TESTNET PROVISION: e-mail already taken")
            return call.seal({"error": EMAIL_EXISTS, "email": email})
        self.provisioned.append(sorted(body))
        return call.seal({"next_step": 1})

    def onprem_begin(self, call, body) -> Reply:
        """The on-premises begin: a known registration token admits the user
        name; an existing user is answered 6, a new one gets a transaction
        id, the salt of its password hash and the finished step."""
        username = str(body.get("username", ""))
        if not username or body.get("regtoken") != self.onprem["token"]:
            log.info("TESTNET PROVISION: on-premises user refused")
            return Reply.code(NOT_A_USER)
        self.provisioned.append(sorted(body))
        if self.store.user(user_id_hash(username)) is not None:
            return Reply.code(USER_EXISTS)
        self.server.transaction_id += 1
        return call.seal({"transaction_id": str(self.server.transaction_id), "salt": onprem_salt(),
                          "canChangePassword": self.onprem["can_change_password"], "next_step": FINISHED_STEP})

    def set_onprem(self, request) -> dict:
        for name in ("token", "can_change_password"):
            if name in request:
                self.onprem[name] = request[name]
        return {"onprem": self.onprem}

    def ato_update(self, call) -> Reply:
        body = call.body or {}
        uname = str(body.get("uname", ""))
        user = self.store.user(uname)
        if user is None:
            return Reply.code(NOT_A_USER)
        modes = [m for m in ATO_MODES if body.get(m) == 1]
        if len(modes) != 1 or body.get("platform") != 4 or body.get("type") != "Windows":
            return Reply.code(VALIDATION_ERROR)
        ato = user.setdefault("ato", {})
        ato[modes[0]] = True
        if modes[0] == "generate_code":
            ato["code"] = f"{secrets.randbelow(10 ** 6):06d}"
        ato["devid1"] = str(body.get("devid1", ""))
        self.store.save()
        log.info("TESTNET ATO UPDATE: %s", modes[0])
        return Reply.code(OK)

    CREDENTIALS = ("salt", "mask_hash", "blobt", "blobw", "sync_mask")

    def credentials(self, request) -> dict:
        """The stored password check and key blobs of a user (Base64 texts)."""
        user = self.store.user(str(request.get("uname", "")))
        if user is None:
            return {"found": False}
        return {"found": True, **{name: user.get(name, "") for name in self.CREDENTIALS}}

    def set_credentials(self, request) -> dict:
        """Replaces a user's password check and key blobs, as a password
        change made on another device would."""
        user = self.store.user(str(request.get("uname", "")))
        if user is None:
            return {"found": False}
        for name in self.CREDENTIALS:
            if isinstance(request.get(name), str):
                user[name] = request[name]
        user["attempts"] = ATTEMPTS
        self.store.save()
        return {"found": True}

    def change_password(self, call) -> Reply:
        """In session: the account's export key under the new password
        ("blobt"), the new password's check ("mask_hash") and "sync_mask"."""
        body = call.body or {}
        fields = {name: body.get(name) for name in ("mask_hash", "sync_mask", "blobt")}
        if body.get("verify") != 0 or not all(isinstance(v, str) and v for v in fields.values()):
            return Reply.code(VALIDATION_ERROR)
        appid = call.device.get("appid")
        user = next((u for u in self.store.users.values() if appid in u.get("devices", [])), None)
        if user is None:
            return Reply.code(NOT_A_USER)
        user.update(fields)
        user["attempts"] = ATTEMPTS
        self.store.save()
        log.info("TESTNET CHANGE PASSWORD: credentials replaced")
        return Reply.code(OK)

    def state(self) -> dict:
        """Per user: the stored group backup's size and hash, and the
        account-takeover updates asked for."""
        backups, ato = {}, {}
        for uname, user in self.store.users.items():
            stored = user.get("group_backup")
            if stored:
                backups[uname] = {"size": len(b64decode(stored["blob"])), "hash": stored.get("hash", ""),
                                  "ver": stored.get("ver", 0)}
            if user.get("ato"):
                ato[uname] = {k: v for k, v in user["ato"].items() if k != "code"}
        return {"group_backups": backups, "ato": ato, "provisioned": self.provisioned}


def register(server) -> SignIn:
    """Adds the two paths (out of session) and the state fields."""
    signin = SignIn(server)
    api = server.api
    api.OUT_OF_SESSION = set(api.OUT_OF_SESSION) | {"/provisionUser.php", "/atoUpdate.php"}
    api.handlers["/provisionUser.php"] = signin.provision_user
    api.handlers["/atoUpdate.php"] = signin.ato_update
    api.handlers["/doChangePw.php"] = signin.change_password
    plain_state = server.controls.do_state

    async def do_state(request):
        answer = await plain_state(request)
        answer.update(signin.state())
        return answer

    server.controls.do_state = do_state

    async def do_credentials(request):
        return signin.credentials(request)

    async def do_set_credentials(request):
        return signin.set_credentials(request)

    async def do_onprem(request):
        return signin.set_onprem(request)

    server.controls.do_onprem = do_onprem
    server.controls.do_credentials = do_credentials
    server.controls.do_set_credentials = do_set_credentials
    return signin

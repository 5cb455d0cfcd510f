"""Sign-in requests beside registration and login: provisioning and the
account-takeover update, and what the state control shows of each user's
stored conversation backup."""
import logging
import secrets

from .api import ATTEMPTS, NOT_A_USER, OK, VALIDATION_ERROR, Reply
from .envelope import b64decode

log = logging.getLogger("testnet")

EMAIL_EXISTS = 6
ATO_MODES = ("generate_code", "block_add_device", "verify_by_email")


class SignIn:
    def __init__(self, server):
        self.server = server
        self.store = server.store
        self.provisioned = []

    def provision_user(self, call) -> Reply:
        """Answers the next step, or refuses an e-mail address that already
        names a user with its code and the address."""
        body = call.body or {}
        if not body:
            return Reply.code(VALIDATION_ERROR)
        email = str(body.get("email", ""))
        if email and self.store.user(email) is not None:
            log.info("TESTNET PROVISION: e-mail already taken")
            return call.seal({"error": EMAIL_EXISTS, "email": email})
        self.provisioned.append(sorted(body))
        return call.seal({"next_step": 1})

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

    server.controls.do_credentials = do_credentials
    server.controls.do_set_credentials = do_set_credentials
    return signin

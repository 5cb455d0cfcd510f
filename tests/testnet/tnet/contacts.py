"""The contact backup's extras and the phone look-up.

The backup paths of the API keep the blob and its "ver"; this module keeps
"num" beside them, puts the stored version into the login receipt as "cver"
(-1 when there is none) and answers "/getXUsers.php" from a table of salted
phone hashes that the control `phone_users` sets. The control
`contact_backup` shows what is stored for a user; `store_contacts` stores a
blob as an upload with a matching hash would.
"""
import base64
import hashlib

from .controlchecks import ControlError
from .api import Reply

OK = 0
VALIDATION_ERROR = 9


class Contacts:
    def __init__(self, server):
        self.server = server
        self.phone_users = {}     # salted hash of a phone number -> uname
        api = server.api
        self._set_contacts = api.handlers["/setContacts.php"]
        self._login = api.handlers["/doLogin.php"]

    def _stored(self, uname):
        user = self.server.store.user(uname)
        return (user or {}).get("contacts")

    def set_contacts(self, call):
        reply = self._set_contacts(call)
        stored = self._stored(call.device["uname"])
        if reply.body.strip() == str(OK).encode() and stored is not None:
            stored["num"] = call.body.get("num", 0)
            self.server.store.save()
        return reply

    def login(self, call):
        receipt = self.server.config["login_receipt"]
        stored = self._stored(call.device["uname"]) if call.device else None
        added = "cver" not in receipt
        if added:
            receipt["cver"] = int(stored.get("ver", 0)) if stored else -1
        try:
            return self._login(call)
        finally:
            if added:
                receipt.pop("cver", None)

    def get_x_users(self, call):
        targets = call.body.get("targets")
        if not isinstance(targets, list):
            return Reply.code(VALIDATION_ERROR)
        found = []
        for target in targets:
            if not isinstance(target, dict):
                return Reply.code(VALIDATION_ERROR)
            for key in target:
                if key in self.phone_users:
                    found.append({"username": self.phone_users[key], "hash": key})
        return call.seal(found)

    async def do_phone_users(self, request):
        """Replaces the table: "users" is a list of {"hash", "uname"}."""
        users = request.get("users", [])
        if not isinstance(users, list) or any(
                not isinstance(u, dict) or not isinstance(u.get("hash"), str) or not isinstance(u.get("uname"), str)
                for u in users):
            raise ControlError("users is a list of {hash, uname}")
        self.phone_users = {u["hash"]: u["uname"] for u in users}
        return {"count": len(self.phone_users)}

    async def do_contact_backup(self, request):
        """The stored contact backup of "user": ver, num, hash and size; with
        "blob": true also the blob itself (base64), so that a test can store
        it again under another version."""
        stored = self._stored(str(request.get("user", "")))
        if not stored:
            return {"backup": None}
        backup = {"ver": stored.get("ver"), "num": stored.get("num"), "hash": stored.get("hash"),
                  "size": len(base64.b64decode(stored.get("blob", "")))}
        if request.get("blob") is True:
            backup["blob"] = stored.get("blob", "")
        return {"backup": backup}

    async def do_store_contacts(self, request):
        """Stores "blob" (base64) with "ver" for "user", hash and all."""
        user = self.server.store.user(str(request.get("user", "")))
        if user is None:
            raise ControlError("unknown user")
        blob = base64.b64decode(str(request.get("blob", "")))
        user["contacts"] = {"blob": base64.b64encode(blob).decode("ascii"), "ver": int(request.get("ver", 0)),
                            "num": int(request.get("num", 0)), "hash": hashlib.sha256(blob).hexdigest()}
        self.server.store.save()


def register(server) -> Contacts:
    """Takes over the contact paths and the login, and adds the controls."""
    contacts = Contacts(server)
    server.api.handlers["/setContacts.php"] = contacts.set_contacts
    server.api.handlers["/doLogin.php"] = contacts.login
    server.api.handlers["/getXUsers.php"] = contacts.get_x_users
    for name in ("phone_users", "contact_backup", "store_contacts"):
        setattr(server.controls, "do_" + name, getattr(contacts, "do_" + name))
    return contacts

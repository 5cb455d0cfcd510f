"""Account administration in session: suspending one device of the account
("/doSuspend.php") and terminating a single-sign-on guest account
("/doKill.php"). Both answer a bare status code; what they did shows in the
state control."""
import logging

from .api import DEVICE_NOT_IN_ACCOUNT, OK, VALIDATION_ERROR, Reply

log = logging.getLogger("testnet")

TOKEN_KEYS = ("id_token", "access_token", "refresh_token")


class AccountAdmin:
    def __init__(self, server):
        self.server = server
        self.store = server.store
        self.suspended = []
        self.terminated = []

    def suspend_device(self, call) -> Reply:
        """Suspends a device of the caller's own account (this one included):
        its session ends, so its next in-session request answers 77."""
        target = str((call.body or {}).get("target_appid", ""))
        if not target:
            return Reply.code(VALIDATION_ERROR)
        device = self.store.device(target)
        if device is None or device.get("uname") != call.device.get("uname"):
            return Reply.code(DEVICE_NOT_IN_ACCOUNT)
        device["suspended"] = True
        device["session_key"] = ""
        self.store.save()
        self.suspended.append(target)
        log.info("TESTNET DEVICE SUSPEND: a device was suspended")
        return Reply.code(OK)

    def terminate_account(self, call) -> Reply:
        """Ends the account of a guest that signed in with single sign-on;
        the three tokens of that sign-in must all be given."""
        body = call.body or {}
        if any(not isinstance(body.get(k), str) or not body.get(k) for k in TOKEN_KEYS):
            return Reply.code(VALIDATION_ERROR)
        uname = call.device.get("uname", "")
        for device in self.store.user_devices(uname):
            device["session_key"] = ""
        user = self.store.user(uname)
        if user is not None:
            user["terminated"] = True
        self.store.save()
        self.terminated.append(uname)
        log.info("TESTNET TERMINATE ACCOUNT: an account was terminated")
        return Reply.code(OK)

    def state(self) -> dict:
        return {"suspended_devices": list(self.suspended), "terminated_accounts": list(self.terminated)}


def register(server) -> AccountAdmin:
    """Adds the two in-session paths and the state fields."""
    admin = AccountAdmin(server)
    server.api.handlers["/doSuspend.php"] = admin.suspend_device
    server.api.handlers["/doKill.php"] = admin.terminate_account
    plain_state = server.controls.do_state

    async def do_state(request):
        answer = await plain_state(request)
        answer.update(admin.state())
        return answer

    server.controls.do_state = do_state
    return admin

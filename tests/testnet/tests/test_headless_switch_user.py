"""One process, two sign-ins: user A signs out, by the logout command, by the
switchboard's kick or by its order to reset the device, and user B, or A
again, signs in in the same run. A contact that A wrote to still reaches the
next user, with its sender known; every logout clears the data-retention
state once and nothing of A's session is used under the next one."""
import base64
import os
import secrets
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from test_headless_direct_message import Client
from test_headless_signin import make_account
from tnclient import User, fixture_net

PROGRAM = os.environ.get("KORVO_PROGRAM", "")
MAKER = os.environ.get("KORVO_ACCOUNT_MAKER", "")
BOT_CLEAR = "DATA RETENTION: bot clear."
# The ways A leaves: how it is asked for and the logout mode the UI is told.
LEAVE = {
    "command": (None, 0),
    "kick": ("PASSWORD_CHANGED", 0),
    "token mismatch": ("AUTH_TOKEN_MISMATCH", 6),
    "device reset": ("DEVICE_SUSPENDED", 4),
    "failed relogin": (None, 0),
}


class SwitchingClient(Client):
    """A client whose one run signs users in one after the other."""

    def count(self, prefix: str) -> int:
        return len(self.events_with(prefix))

    def sign_in_as(self, user: User):
        started = self.count("state STARTED")
        failed = self.count("state LOGIN_FAILED")
        prompts = self.count("password?")
        self.run.send(f"signin {user.name} remember")
        self.wait_event("password?", after=prompts)
        self.run.send(user.password)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if self.count("state STARTED") > started:
                self.user = user
                return
            if self.count("state LOGIN_FAILED") > failed and self.count("registration failed"):
                break
            if self.run.process.poll() is not None:
                break
            time.sleep(0.2)
        raise AssertionError(f"{user.name} did not sign in: {self.run.events}; log: {self.run.log()[-5000:]}")

    def wait_logout(self, before: int, timeout=60.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.count("logout ") > before:
                # The logout tail runs right after the UI's part.
                time.sleep(0.5)
                return
            if self.run.process.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError(f"no logout in {self.run.events}; log: {self.run.log()[-4000:]}")


class HeadlessSwitchUserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not MAKER:
            raise unittest.SkipTest("KORVO_PROGRAM and KORVO_ACCOUNT_MAKER are set by CTest")
        cls.net = fixture_net()
        cls.folder = Path(tempfile.mkdtemp(prefix="testnet-switch-"))

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("KORVO_KEEP_FOLDERS"):
            shutil.rmtree(cls.folder, ignore_errors=True)

    def new_user(self) -> User:
        # Each its own password: the device's database opens with the
        # password alone, whatever name is typed.
        user = User(self.net, password="pw " + secrets.token_hex(8))
        make_account(self.net, user)
        return user

    @staticmethod
    def open_another(client: Client, other: User, known: str, timeout=45.0) -> str:
        """Opens a conversation other than `known`: a late "opened" of the
        known one (a reply to an earlier open) is passed over."""
        before = len(client.events_with("open"))
        client.run.send(f"open {other.name}")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for event in client.events_with("open")[before:]:
                parts = event.split()
                if parts[0] == "open-failed":
                    raise AssertionError(event)
                if parts[1] != known:
                    return parts[1]
            time.sleep(0.1)
        raise AssertionError(f"no new conversation in {client.run.events}")

    def wait_gone(self, folder: Path, name: str, timeout=30.0):
        deadline = time.monotonic() + timeout
        while list(folder.rglob(name)):
            if time.monotonic() > deadline:
                self.fail(f"{name} still in {folder}")
            time.sleep(0.2)

    def leave(self, client: SwitchingClient, how: str):
        code, mode = LEAVE[how]
        before = client.count("logout ")
        if how == "failed relogin":
            # New settings make the relogin due within seconds; the server
            # answers it with "user suspended".
            self.net.control("script", path="/doLogin.php", reply={"code": 3}, count=1)
            settings = base64.b64encode(b"{}").decode()
            sent = self.net.control("push", device=client.appid, kind="new_settings", fields={"settings": settings})
            self.assertEqual(sent["sent"], 1)
        elif code is None:
            client.run.send("logout")
        else:
            sent = self.net.control("push", device=client.appid, kind="kick_user", fields={"code": code})["sent"]
            self.assertEqual(sent, 1, "the switchboard reached the client")
        client.wait_logout(before)
        self.assertEqual(client.events_with("logout ")[before], f"logout 0 {mode}")

    def switch(self, how: str, same_user: bool):
        """A writes to C, leaves; the next user signs in and hears from C."""
        tag = how.replace(" ", "-") + ("-again" if same_user else "-other")
        alice_user, carol_user = self.new_user(), self.new_user()
        next_user = alice_user if same_user else self.new_user()
        carol = Client(self.net, carol_user, self.folder / f"{tag}-carol")
        alice = SwitchingClient(self.net, alice_user, self.folder / f"{tag}-alice")
        logs = []
        try:
            carol.sign_in()
            devices = set(self.net.control("state")["devices"])
            alice.sign_in()
            # The device this run registered: the switchboard's orders go there.
            mine = set(self.net.control("state")["devices"]) - devices
            self.assertEqual(len(mine), 1, mine)
            alice.appid = mine.pop()
            # A's session loads C (the user cache holds C from now on).
            convo = alice.open(carol_user)
            alice.send(convo, "before the switch")
            self.assertEqual(carol.open(alice_user), convo)
            carol.wait_history(convo, 1)

            self.leave(alice, how)
            log = alice.run.log()
            self.assertEqual(log.count(BOT_CLEAR), 1, "one clear for the one logout")
            self.assertIn("LOGOUT", alice.run.states())

            if not same_user:
                # A's database opens with A's password only: another user
                # resets the account first, as the sign-in screen offers.
                alice.run.send("reset")
                self.wait_gone(alice.folder / "data", "korvo_db.sqlite")
            alice.sign_in_as(next_user)
            # The reset and the sign-in log nobody out: still one clear.
            log = alice.run.log()
            self.assertEqual(log.count(BOT_CLEAR), 1, alice.events_with("logout "))
            self.assertEqual(alice.count("logout "), 1)

            # C, known to A, reaches the next user: its user loads afresh
            # under the new session and the text decodes with it.
            convo_next = self.open_another(carol, next_user, convo) if not same_user else convo
            carol.send(convo_next, "after the switch")
            self.assertEqual(alice.open(carol_user), convo_next, f"A and C talked in {convo}")
            rows = alice.wait_history(convo_next, 2 if same_user else 1)
            texts = [r[2] for r in rows]
            self.assertIn("after the switch", texts)
            received = [r for r in rows if r[2] == "after the switch"]
            self.assertEqual(len(received), 1, rows)
            self.assertNotEqual(received[0][0], "-", "the sender is known")
            if same_user:
                self.assertEqual(texts, ["before the switch", "after the switch"])
            else:
                self.assertNotIn("before the switch", texts, "nothing of A's data under the next user")
        finally:
            logs = [alice.quit(), carol.quit()]
        for text in logs:
            for user in (alice_user, carol_user, next_user):
                self.assertNotIn(user.password, text)
            self.assertNotIn("before the switch", text)
            self.assertNotIn("after the switch", text)
            self.assertNotIn("AddressSanitizer", text)

    def test_logout_command_then_another_user(self):
        self.switch("command", same_user=False)

    def test_logout_command_then_the_same_user(self):
        self.switch("command", same_user=True)

    def test_kick_then_another_user(self):
        self.switch("kick", same_user=False)

    def test_kick_then_the_same_user(self):
        self.switch("kick", same_user=True)

    def test_token_mismatch_then_the_same_user(self):
        self.switch("token mismatch", same_user=True)

    def test_failed_relogin_then_the_same_user(self):
        try:
            self.switch("failed relogin", same_user=True)
        finally:
            self.net.control("unscript", path="/doLogin.php")

    def test_device_reset_leaves_a_fresh_device(self):
        """The switchboard's order to reset the device: A's data leaves, the
        process goes on, and the next sign-in starts as a new device. This
        client's server keys came with its deployment's bootstrap store,
        which the reset clears too, so that sign-in is refused cleanly."""
        alice_user, carol_user, bob_user = self.new_user(), self.new_user(), self.new_user()
        carol = Client(self.net, carol_user, self.folder / "reset-carol")
        alice = SwitchingClient(self.net, alice_user, self.folder / "reset-alice")
        try:
            carol.sign_in()
            devices = set(self.net.control("state")["devices"])
            alice.sign_in()
            alice.appid = (set(self.net.control("state")["devices"]) - devices).pop()
            convo = alice.open(carol_user)
            alice.send(convo, "before the reset")

            self.leave(alice, "device reset")
            self.assertEqual(alice.run.log().count(BOT_CLEAR), 1)
            data = alice.folder / "data"
            self.wait_gone(data, "korvo_db.sqlite")
            self.assertTrue(list(data.rglob("ds.kor")), "the device salt stays")

            failed = alice.count("registration failed")
            started = alice.count("state STARTED")
            prompts = alice.count("password?")
            alice.run.send(f"signin {bob_user.name} remember")
            alice.wait_event("password?", after=prompts)
            alice.run.send(bob_user.password)
            alice.wait_event("registration failed", after=failed, timeout=60)
            self.assertIsNone(alice.run.process.poll(), "the client goes on")
            self.assertEqual(alice.count("state STARTED"), started)
        finally:
            logs = [alice.quit(), carol.quit()]
        self.assertEqual(alice.run.process.returncode, 0)
        for text in logs:
            self.assertNotIn("before the reset", text)
            self.assertNotIn(bob_user.password, text)
            self.assertNotIn(alice_user.password, text)


if __name__ == "__main__":
    unittest.main()

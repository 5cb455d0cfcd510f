"""Two headless clients, each signed in on its own data location, exchange one
text each way in their one-to-one conversation: the sender's message reaches
"sent" and the receiver stores it, once, with the right sender."""
import base64
import os
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from test_headless_signin import Run, make_users
from tnclient import KEY_DIR, User, fixture_net

PROGRAM = os.environ.get("KORVO_PROGRAM", "")
MAKER = os.environ.get("KORVO_ACCOUNT_MAKER", "")
SENT_STATE = "4"


class Client:
    """A signed-in run of the program for one user, with its own data location."""

    def __init__(self, net, user: User, folder: Path):
        self.net = net
        self.user = user
        self.folder = folder
        self.run = None

    def seed_server_keys(self):
        """An enterprise client trusts only the server keys of its bootstrap
        store; the test network's go there as a deployment would put them."""
        prepare = Run(self.folder, self.net.origin)
        prepare.wait_for("state INITIALIZED", 60)
        prepare.quit()
        found = list((self.folder / "data").glob("*/*/settings"))
        assert len(found) == 1, found
        pem = (KEY_DIR / "server_key_1.pub.pem").read_text().strip() + "\n"
        (found[0].parent / "bootstrap").write_text('[General]\nkeys="' + pem.replace("\n", "\\n") + '"\n')

    def sign_in(self):
        self.seed_server_keys()
        self.run = Run(self.folder, self.net.origin)
        self.run.wait_for("state INITIALIZED", 60)
        self.run.send(f"signin {self.user.name} remember")
        self.run.wait_for("password?")
        self.run.send(self.user.password)
        if self.run.wait_for_any(["state STARTED", "state LOGIN_FAILED"], 90) != "state STARTED":
            raise AssertionError("sign-in failed: " + self.run.log()[-3000:])

    def events_with(self, prefix: str):
        with self.run.lock:
            return [e for e in self.run.events if e.startswith(prefix)]

    def wait_event(self, prefix: str, timeout=45.0, after=0):
        """The first event with the prefix past the first `after` of them."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.events_with(prefix)
            if len(found) > after:
                return found[after]
            if self.run.process.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError(f"no '{prefix}' in {self.run.events}; log tail: {self.run.log()[-4000:]}")

    def open(self, other: User) -> str:
        before = len(self.events_with("open"))
        self.run.send(f"open {other.name}")
        event = self.wait_event("open", after=before)
        parts = event.split()
        if parts[0] != "opened":
            raise AssertionError(f"{event}; log tail: {self.run.log()[-4000:]}")
        return parts[1]

    def send(self, convo: str, text: str) -> str:
        """Sends and waits for the server's confirmation; the message's tag."""
        before = len(self.events_with("sending "))
        self.run.send(f"send {convo} {text}")
        tag = self.wait_event("sending ", after=before).split()[2]
        deadline = time.monotonic() + 45.0
        while time.monotonic() < deadline:
            for event in self.events_with("sen"):
                parts = event.split()
                if parts[0] in ("sent", "send-failed") and parts[-1] == tag:
                    if parts[0] == "sent":
                        return tag
                    raise AssertionError(f"{event}; log tail: {self.run.log()[-6000:]}")
            time.sleep(0.1)
        raise AssertionError(f"no outcome of {tag} in {self.run.events}; log tail: {self.run.log()[-6000:]}")

    def history(self, convo: str):
        """(sender, state, text) per stored message, oldest first."""
        before = len(self.events_with("history-end"))
        start = len(self.events_with("message "))
        self.run.send(f"history {convo}")
        self.wait_event("history-end", after=before)
        rows = []
        for event in self.events_with("message ")[start:]:
            parts = event.split()
            if parts[1] != convo:
                continue
            text = base64.b64decode(parts[5]).decode() if len(parts) > 5 else ""
            rows.append((parts[3], parts[4], text))
        return rows

    def wait_history(self, convo: str, count: int, timeout=45.0):
        deadline = time.monotonic() + timeout
        rows = []
        while time.monotonic() < deadline:
            rows = self.history(convo)
            if len(rows) >= count:
                return rows
            time.sleep(0.5)
        raise AssertionError(f"history {rows}; log tail: {self.run.log()[-4000:]}")

    def quit(self):
        return self.run.quit() if self.run else ""


class HeadlessDirectMessageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not MAKER:
            raise unittest.SkipTest("KORVO_PROGRAM and KORVO_ACCOUNT_MAKER are set by CTest")
        cls.net = fixture_net()
        cls.folder = Path(tempfile.mkdtemp(prefix="testnet-direct-"))
        cls.users = make_users(cls.net, 2)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_one_text_each_way(self):
        alice_user, bob_user = self.users
        alice = Client(self.net, alice_user, self.folder / "alice")
        bob = Client(self.net, bob_user, self.folder / "bob")
        logs = []
        try:
            alice.sign_in()
            bob.sign_in()

            convo = alice.open(bob_user)
            alice.send(convo, "hello bob")
            self.assertEqual(bob.open(alice_user), convo, "both name the one-to-one conversation alike")
            received = bob.wait_history(convo, 1)
            self.assertEqual([r[2] for r in received], ["hello bob"])
            self.assertNotEqual(received[0][0], "-", "the sender is known")

            bob.send(convo, "hello alice")
            both = alice.wait_history(convo, 2)
            self.assertEqual([r[2] for r in both], ["hello bob", "hello alice"])
            self.assertEqual(both[0][1], SENT_STATE, "alice's own message reached sent")
            self.assertNotEqual(both[0][0], both[1][0], "each text names its own sender")
            self.assertEqual([r[2] for r in bob.history(convo)], ["hello bob", "hello alice"])
        finally:
            logs = [alice.quit(), bob.quit()]
        for text in logs:
            for user in self.users:
                self.assertNotIn(user.password, text)
            self.assertNotIn("hello bob", text)
            self.assertNotIn("hello alice", text)


if __name__ == "__main__":
    unittest.main()

"""Device linking between two headless clients of one password account, over
the test network's relay.

Alice's first device is signed in and has a conversation with bob. Her second
device signs in on an empty data location asking for the link: it registers
as a new device of the account, shows its key and waits on the server's
socket. Either the key goes to the first device's scan (QR road), or the
server tells the first device of the new device's other key, the first device
answers it and the user confirms the code both show (code road). The second
device then receives the (keyless) keys message and the backup, restores it
and reaches STARTED with the conversation and bob as a contact. No log holds
the password, the message text or the code."""
import base64
import os
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from test_headless_contacts import ContactClient
from test_headless_signin import Run, make_account
from tnclient import User, fixture_net

PROGRAM = os.environ.get("KORVO_PROGRAM", "")
MAKER = os.environ.get("KORVO_ACCOUNT_MAKER", "")
TEXT = "linked-device-secret-text"


class LinkClient(ContactClient):
    def sign_in_for_link(self) -> str:
        """Signs in asking to be linked; the key the device shows."""
        self.seed_server_keys()
        self.run = Run(self.folder, self.net.origin)
        self.run.wait_for("state INITIALIZED", 60)
        self.run.send(f"signin {self.user.name} remember link")
        self.run.wait_for("password?")
        self.run.send(self.user.password)
        event = self.wait_event("device-add ", timeout=90)
        parts = event.split()
        if len(parts) != 3 or parts[2] != "0":
            raise AssertionError(f"{event}; log tail: {self.run.log()[-3000:]}")
        return parts[1]

    def history(self, convo: str):
        """The texts of the conversation's stored messages, oldest first."""
        before_end = len(self.events_with("history-end"))
        before = len(self.events_with(f"message {convo} "))
        self.run.send(f"history {convo}")
        end = self.wait_event("history-end", after=before_end)
        lines = self.events_with(f"message {convo} ")[before:]
        if int(end.split()[1]) != len(lines):
            raise AssertionError(f"{end} after {lines}")
        return [base64.b64decode(line.split()[5]).decode() for line in lines]


class HeadlessDeviceLinkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not MAKER:
            raise unittest.SkipTest("KORVO_PROGRAM and KORVO_ACCOUNT_MAKER are set by CTest")
        cls.net = fixture_net()
        cls.folder = Path(tempfile.mkdtemp(prefix="testnet-devicelink-"))
        cls.bob = User(cls.net)
        make_account(cls.net, cls.bob)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def wait_waiting(self, timeout=45.0):
        deadline = time.monotonic() + timeout
        state = None
        while time.monotonic() < deadline:
            state = self.net.control("device_link")
            if state["waiting"]:
                return state
            time.sleep(0.2)
        self.fail(f"no new device waits: {state}")

    def link_devices(self, tag: str, confirm):
        """Alice's first device talks with bob; her second device signs in on an
        empty location asking for the link and `confirm` (first, second, key)
        lets the first device send the keys and a backup. The second device
        must restore the conversation and bob. Answers the two logs."""
        alice = User(self.net)
        make_account(self.net, alice)
        first = LinkClient(self.net, alice, self.folder / f"{tag}-1")
        second = LinkClient(self.net, alice, self.folder / f"{tag}-2")
        logs = []
        try:
            # The first device skips the linking of its own sign-in.
            first.sign_in()
            self.assertIn("device-link-skipped", first.events_with("device-link-skipped"))
            convo = first.open(self.bob)
            first.send(convo, TEXT)
            self.assertEqual(first.history(convo), [TEXT])

            key = second.sign_in_for_link()
            waiting = self.wait_waiting()
            headers = dict((name.lower(), value) for name, value in waiting["headers"])
            self.assertTrue(headers.get("korvo-transaction-id", "").isdigit())
            self.assertNotIn("state STARTED", second.run.events)

            confirm(first, second, key, headers)
            first.wait_event("device-push-syncing 1", timeout=90)
            self.assertFalse(first.events_with("messagebox"), first.run.log()[-3000:])

            if second.run.wait_for_any(["state STARTED", "state LOGIN_FAILED"], 120) != "state STARTED":
                raise AssertionError("linked sign-in failed: " + second.run.log()[-4000:])
            self.assertFalse([e for e in second.events_with("messagebox") if "RESTORE" in e],
                             second.run.log()[-4000:])
            self.assertIn("DEVICE RESTORE : restore completed - ", second.run.log())
            # The backup brought the conversation, its message and bob.
            self.assertEqual(second.history(convo), [TEXT])
            starred, _ = second.marks(self.bob)
            self.assertFalse(starred)
            self.assertNotIn(alice.uname.lower(), self.net.control("device_link")["waiting"])
        finally:
            logs += [first.quit(), second.quit()]
        settings = list((self.folder / f"{tag}-2" / "data").glob("*/*/settings"))[0].read_text()
        self.assertNotIn("deviceRestoreInProgress", settings)
        self.assertNotIn("nonSsoDeviceSyncPending", settings)
        for text in logs:
            self.assertNotIn(alice.password, text)
            self.assertNotIn(TEXT, text)
        return logs

    def test_new_device_receives_keys_and_backup(self):
        """The QR road: the first device scans the shown key."""
        def scan(first, second, key, headers):
            first.run.send(f"device-scan {key} backup")

        self.link_devices("qr", scan)

    def test_code_road_needs_the_code_confirmed(self):
        """The code road: the first device hears of the new device from the
        server, answers its alternative key, both show the same code and the
        user types the new device's first six characters (a wrong six first)."""
        code = {}

        def verify(first, second, key, headers):
            request = first.wait_event("device-add-request ", timeout=45).split()
            alternative = headers.get("korvo-new-device-pubkey", "")
            self.assertEqual(request[1:], ["1", alternative])
            self.assertNotEqual(alternative, key)
            first.run.send(f"device-verify {alternative} backup")

            shown = second.wait_event("device-verify-code ", timeout=60).split()[1]
            asked = first.wait_event("device-confirm? ", timeout=60).split()
            self.assertEqual(len(shown), 52)
            self.assertEqual(asked[1:], [shown[6:], "1"])
            code["shown"] = shown

            wrong = ("B" if shown[0] == "A" else "A") + shown[1:6]
            first.run.send(f"device-confirm {wrong}")
            self.assertEqual(first.wait_event("device-confirm-failed "), "device-confirm-failed 2")
            self.assertFalse(first.events_with("device-confirm ok"))
            # Only the verify message went to the new device: no keys yet.
            self.assertEqual(list(self.net.control("device_link")["frames"].values()), [1])
            first.run.send(f"device-confirm {shown[:6].lower()}")
            first.wait_event("device-confirm ok")

        logs = self.link_devices("code", verify)
        # The code is shown, never logged; its hand-shake line is redacted.
        self.assertIn("Verififcation Key = <redacted>", logs[0])
        for text in logs:
            self.assertNotIn(code["shown"], text)
            self.assertNotIn(code["shown"][6:], text)

if __name__ == "__main__":
    unittest.main()

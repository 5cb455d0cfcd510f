"""The contact backup between two devices of one account, each a headless
client signed in for real on its own data location.

Alice's first device adds bob, stars him and names him "Bobby"; a
housekeeping tick uploads the list. Her second device, on an empty data
location, restores it at sign-in because the server's version ("cver") is
newer than its own. A change whose uploads failed is uploaded by the first
device's next start, right after the log-on download. A contact-backup push
without data makes the second device fetch and apply the server's copy
even when that copy is not newer than its own."""
import base64
import os
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from test_headless_direct_message import Client
from test_headless_signin import Run, make_account
from tnclient import User, fixture_net

PROGRAM = os.environ.get("KORVO_PROGRAM", "")
MAKER = os.environ.get("KORVO_ACCOUNT_MAKER", "")
BACKUP_PATH = "/setContacts.php"
AFTER_BACKLOG_LINE = "CONTACT BACKUP: due after the log-on download, submitted."


class ContactClient(Client):
    """A signed-in device that also reads and sets a contact's marks."""

    def marks(self, user: User, change: str = ""):
        """(starred, custom name) of the contact after the change."""
        before = len(self.events_with("contact"))
        self.run.send(f"contact {user.name} {change}".rstrip())
        parts = self.wait_event("contact", after=before).split()
        if parts[0] != "contact":
            raise AssertionError(f"{parts}; log tail: {self.run.log()[-3000:]}")
        name = base64.b64decode(parts[3]).decode() if len(parts) > 3 else ""
        return parts[2] == "1", name

    def wait_marks(self, user: User, expected, timeout=45.0):
        deadline = time.monotonic() + timeout
        seen = None
        while time.monotonic() < deadline:
            seen = self.marks(user)
            if seen == expected:
                return seen
            time.sleep(0.5)
        raise AssertionError(f"marks {seen}, expected {expected}; log tail: {self.run.log()[-4000:]}")

    def restart(self):
        """Quits and starts again on the same data location, signing in on
        its own from the cached keys; the log of the run that ended."""
        log = self.run.quit()
        settings = list((self.folder / "data").glob("*/*/settings"))[0]
        text = settings.read_text()
        if "autologin=true" not in text:
            settings.write_text(text.replace("[General]\n", "[General]\nautologin=true\n", 1))
        self.run = Run(self.folder, self.net.origin)
        if self.run.wait_for_any(["state STARTED", "state LOGIN_FAILED"], 90) != "state STARTED":
            raise AssertionError("automatic sign-in failed: " + self.run.log()[-3000:])
        return log


class HeadlessContactsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not MAKER:
            raise unittest.SkipTest("KORVO_PROGRAM and KORVO_ACCOUNT_MAKER are set by CTest")
        cls.net = fixture_net()
        cls.folder = Path(tempfile.mkdtemp(prefix="testnet-contacts-"))
        cls.alice = User(cls.net)
        cls.bob = User(cls.net)
        # The server keys a user by the hash the client computes; it is found
        # as the one user the account maker added.
        before = set(cls.net.control("state")["users"])
        make_account(cls.net, cls.alice)
        added = set(cls.net.control("state")["users"]) - before
        assert len(added) == 1, added
        cls.alice_key = added.pop()
        make_account(cls.net, cls.bob)

    @classmethod
    def tearDownClass(cls):
        cls.net.control("unscript", path=BACKUP_PATH)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def stored(self, blob=False):
        return self.net.control("contact_backup", user=self.alice_key, blob=blob)["backup"]

    def wait_stored(self, newer_than: int, timeout=50.0):
        """The server's copy once one built after `newer_than` (seconds) is there."""
        deadline = time.monotonic() + timeout
        stored = None
        while time.monotonic() < deadline:
            stored = self.stored()
            if stored and stored["ver"] > newer_than:
                return stored
            time.sleep(0.5)
        self.fail(f"no contact backup newer than {newer_than}: {stored}")

    def uploads(self):
        return self.net.control("counts")["requests"].get(BACKUP_PATH, 0)

    def test_backup_restore_and_push_between_two_devices(self):
        first = ContactClient(self.net, self.alice, self.folder / "alice-1")
        second = ContactClient(self.net, self.alice, self.folder / "alice-2")
        logs = []
        try:
            # A server without a copy gets one after the first sign-in.
            first.sign_in()
            initial = self.wait_stored(0)
            # The account holder is the only contact. It counts as outside the
            # network until its own validation reply names its network, and
            # that reply may come before or after this first upload.
            self.assertIn(initial["num"], (0, 1), "at most the account holder")

            # Bob, added and marked, reaches the server at a later tick.
            first.open(self.bob)
            self.assertEqual(first.marks(self.bob, "star"), (True, ""))
            self.assertEqual(first.marks(self.bob, "name Bobby"), (True, "Bobby"))
            marked = int(time.time())
            stored = self.wait_stored(marked)
            # The server keeps the number of contacts outside the account's
            # network: bob and the account holder are both on "testnet".
            self.assertEqual(stored["num"], 0, "no contact outside the account's network")
            self.assertGreater(stored["size"], initial["size"])

            # The second device restores it at sign-in, by the server's version.
            second.sign_in()
            self.assertEqual(second.marks(self.bob), (True, "Bobby"))

            # A rename whose uploads fail waits on the first device; its next
            # start uploads it right after the log-on download.
            self.net.control("script", path=BACKUP_PATH, reply={"code": 9})
            failing_from = self.uploads()
            self.assertEqual(first.marks(self.bob, "name Robert"), (True, "Robert"))
            deadline = time.monotonic() + 40
            while self.uploads() == failing_from and time.monotonic() < deadline:
                time.sleep(0.5)
            self.assertGreater(self.uploads(), failing_from, "an upload was tried and refused")
            self.assertEqual(self.stored()["ver"], stored["ver"], "the refused upload changed nothing")
            self.net.control("unscript", path=BACKUP_PATH)
            renamed = int(time.time())
            logs.append(first.restart())
            after_restart = self.wait_stored(stored["ver"], timeout=30)
            self.assertGreaterEqual(after_restart["ver"], renamed)
            self.assertIn(AFTER_BACKLOG_LINE, first.run.log())

            # Stored again under a version older than the second device's own,
            # the copy still arrives by a push without data.
            copy = self.stored(blob=True)
            self.net.control("store_contacts", user=self.alice_key, blob=copy["blob"], ver=1, num=copy["num"])
            self.assertEqual(second.marks(self.bob), (True, "Bobby"))
            sent = self.net.control("push", user=self.alice_key, kind="contact_backup")["sent"]
            self.assertGreaterEqual(sent, 1)
            self.assertEqual(second.wait_marks(self.bob, (True, "Robert")), (True, "Robert"))
        finally:
            self.net.control("unscript", path=BACKUP_PATH)
            logs += [first.quit(), second.quit()]
        for text in logs:
            self.assertNotIn(self.alice.password, text)
            self.assertNotIn("Bobby", text)
            self.assertNotIn("Robert", text)


if __name__ == "__main__":
    unittest.main()

"""Edits and a conversation delete between signed-in headless clients.

alice opens bob and sends a text, then edits it: her copy changes once the
server confirmed the edit, bob's copy shows the new text with its edit mark
and keeps no edit row. bob's edit of alice's message changes nothing on
either side. alice's second device (the same user on another data location)
deletes the one-to-one conversation and her first device drops it too
(state 5); the same deletion sent by bob to alice is ignored."""
import base64
import collections
import os
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from test_headless_direct_message import Client
from test_headless_signin import make_users
from tnclient import fixture_net

PROGRAM = os.environ.get("KORVO_PROGRAM", "")
MAKER = os.environ.get("KORVO_ACCOUNT_MAKER", "")
TEXT_TYPE = 1000
EDIT_TYPE = 9000
REMOVED_STATE = "5"

Row = collections.namedtuple("Row", "msg_id sender state text edit_time")


class EditClient(Client):
    """A signed-in client with the edit and delete verbs."""

    def rows(self, convo: str):
        """The stored messages, oldest first, with their edit times (None when
        not edited)."""
        before = len(self.events_with("history-end"))
        first_message = len(self.events_with("message "))
        first_edit = len(self.events_with("edited "))
        self.run.send(f"history {convo}")
        self.wait_event("history-end", after=before)
        edited = {}
        for event in self.events_with("edited ")[first_edit:]:
            parts = event.split()
            if parts[1] == convo:
                edited[parts[2]] = int(parts[3])
        rows = []
        for event in self.events_with("message ")[first_message:]:
            parts = event.split()
            if parts[1] != convo:
                continue
            text = base64.b64decode(parts[5]).decode() if len(parts) > 5 else ""
            rows.append(Row(parts[2], parts[3], parts[4], text, edited.get(parts[2])))
        return rows

    def wait_rows(self, convo: str, wanted, timeout=45.0):
        deadline = time.monotonic() + timeout
        rows = []
        while time.monotonic() < deadline:
            rows = self.rows(convo)
            if wanted(rows):
                return rows
            time.sleep(0.3)
        raise AssertionError(f"rows {rows}; log tail: {self.run.log()[-4000:]}")

    def outcome(self, tag: str, timeout=45.0) -> str:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for event in self.events_with("sen"):
                parts = event.split()
                if parts[0] in ("sent", "send-failed") and parts[-1] == tag:
                    return f"{parts[0]} {parts[1]}"
            time.sleep(0.1)
        raise AssertionError(f"no outcome of {tag} in {self.run.events}; log tail: {self.run.log()[-6000:]}")

    def edit(self, convo: str, target: str, text: str) -> str:
        """Sends the edit; its outcome ("sent 5" when the server took it)."""
        before = len(self.events_with("editing "))
        self.run.send(f"edit {convo} {target} {text}")
        tag = self.wait_event("editing ", after=before).split()[2]
        return self.outcome(tag)

    def stored(self, convo: str):
        """Stored rows of the conversation by message type."""
        before = len(self.events_with("stored"))
        self.run.send(f"stored {convo}")
        parts = self.wait_event("stored", after=before).split()
        if parts[0] != "stored":
            raise AssertionError(" ".join(parts))
        return {int(k): int(v) for k, v in (word.split(":") for word in parts[2:])}

    def delete(self, convo: str, option: str = ""):
        before = len(self.events_with("delet"))
        self.run.send(f"delete-convo {convo} {option}".strip())
        event = self.wait_event("delet", after=before)
        if not event.startswith("deleting "):
            raise AssertionError(f"{event}; log tail: {self.run.log()[-4000:]}")

    def wait_log(self, text: str, timeout=45.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.run.log():
                return
            time.sleep(0.2)
        raise AssertionError(f"no '{text}' in the log; tail: {self.run.log()[-4000:]}")


class HeadlessEditsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not MAKER:
            raise unittest.SkipTest("KORVO_PROGRAM and KORVO_ACCOUNT_MAKER are set by CTest")
        cls.net = fixture_net()
        cls.folder = Path(tempfile.mkdtemp(prefix="testnet-edits-"))
        cls.users = make_users(cls.net, 2)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_edits_and_delete(self):
        alice_user, bob_user = self.users
        alice = EditClient(self.net, alice_user, self.folder / "alice")
        bob = EditClient(self.net, bob_user, self.folder / "bob")
        alice2 = EditClient(self.net, alice_user, self.folder / "alice-second")
        texts = ["first words", "second words", "words of bob", "still here"]
        logs = []
        try:
            alice.sign_in()
            bob.sign_in()
            convo = alice.open(bob_user)
            tag = alice.send(convo, texts[0])
            self.assertEqual(bob.open(alice_user), convo, "both sides name the conversation alike")
            received = bob.wait_rows(convo, lambda rows: len(rows) >= 1)
            self.assertEqual([(r.text, r.edit_time) for r in received], [(texts[0], None)])
            msg_id = received[0].msg_id
            self.assertEqual([r.msg_id for r in alice.rows(convo)], [msg_id], "one message id on both sides")

            # alice edits her text, naming it by her send's tag.
            self.assertEqual(alice.edit(convo, tag, texts[1]), "sent 5")
            own = alice.rows(convo)
            self.assertEqual([r.text for r in own], [texts[1]], "applied before the completion was reported")
            self.assertIsNotNone(own[0].edit_time)
            edited = bob.wait_rows(convo, lambda rows: rows and rows[0].text == texts[1])
            self.assertEqual(len(edited), 1, "an edit is no message of its own")
            self.assertEqual(edited[0].msg_id, msg_id)
            self.assertIsNotNone(edited[0].edit_time, "bob's copy carries the edit mark")
            self.assertGreater(edited[0].edit_time, 10**15, "the edit time is in microseconds")
            stored = bob.stored(convo)
            self.assertEqual(stored.get(TEXT_TYPE), 1)
            self.assertNotIn(EDIT_TYPE, stored, "the applied edit's row is gone")

            # bob's edit of alice's message changes nothing anywhere.
            alice_edits_before = alice.stored(convo).get(EDIT_TYPE, 0)
            bob.edit(convo, msg_id, texts[2])
            bob.send(convo, texts[3])  # arrives after the edit
            after = alice.wait_rows(convo, lambda rows: len(rows) >= 2)
            self.assertEqual([r.text for r in after], [texts[1], texts[3]])
            alice.wait_log("EDIT MESSAGE: Error, The sender of the edit message did not match the original sender.")
            self.assertEqual(alice.stored(convo).get(EDIT_TYPE, 0), alice_edits_before, "the refused edit is deleted")
            self.assertEqual([r.text for r in bob.rows(convo)], [texts[1], texts[3]])

            # bob's deletion sent to alice is dropped; her conversation stays.
            bob.delete(convo, "to-peer")
            bob.send(convo, texts[3])
            alice.wait_rows(convo, lambda rows: len(rows) >= 3)
            self.assertEqual(alice.run.log().count("msgType : MsgType_Ctrl_DeleteRoom }"), 1,
                             "bob's deletion reached alice before his next text")
            self.assertEqual(alice.events_with("convo-removed"), [])

            # alice's second device deletes the conversation; the first drops it.
            alice2.sign_in()
            self.assertEqual(alice2.open(bob_user), convo)
            alice2.delete(convo)
            self.assertEqual(alice2.wait_event("convo-removed").split()[1:], [convo, REMOVED_STATE])
            self.assertEqual(alice.wait_event("convo-removed").split()[1:], [convo, REMOVED_STATE])
            alice.run.send(f"history {convo}")
            self.assertEqual(alice.wait_event("history-failed").split()[1:], [convo, "unknown-conversation"])
            self.assertEqual(bob.events_with("convo-removed"), [], "bob's copy is his own")
            self.assertEqual(len(bob.rows(convo)), 3)
        finally:
            logs = [alice.quit(), bob.quit(), alice2.quit()]
        for text in logs:
            for user in self.users:
                self.assertNotIn(user.password, text)
            for words in texts:
                self.assertNotIn(words, text)


if __name__ == "__main__":
    unittest.main()

"""The contact backup's server side and the phone look-up, against the
shared fixture server: the stored version and count, "cver" at sign-in and
the table of phone hashes."""
import base64
import hashlib
import unittest

from tnclient import User, fixture_net


def upload(device, blob: bytes, ver: int, num: int, digest: str = None):
    status, raw = device.request("/setContacts.php",
                                 {"hash": digest or hashlib.sha256(blob).hexdigest(), "ver": ver, "num": num},
                                 blob=blob, raw_reply=True)
    assert status == 200, status
    return raw


class ContactBackupTest(unittest.TestCase):
    def setUp(self):
        self.net = fixture_net()
        self.user = User(self.net)
        self.device = self.user.new_device()

    def test_sign_in_reports_no_backup_as_minus_one(self):
        self.assertEqual(self.device.login()["cver"], -1)

    def test_upload_keeps_version_and_count_and_sign_in_reports_it(self):
        self.device.login()
        self.assertEqual(upload(self.device, b"sealed contacts", 1700000123, 4), b"0")
        stored = self.net.control("contact_backup", user=self.user.uname)["backup"]
        self.assertEqual(stored["ver"], 1700000123)
        self.assertEqual(stored["num"], 4)
        self.assertEqual(stored["size"], len(b"sealed contacts"))
        self.assertNotIn("blob", stored)
        copy = self.net.control("contact_backup", user=self.user.uname, blob=True)["backup"]
        self.assertEqual(base64.b64decode(copy["blob"]), b"sealed contacts")
        self.assertEqual(self.device.login()["cver"], 1700000123)
        status, raw = self.device.request("/getContacts.php", raw_reply=True)
        self.assertEqual(raw, b"sealed contacts")

    def test_upload_with_a_wrong_hash_is_refused_and_keeps_the_old_copy(self):
        self.device.login()
        upload(self.device, b"first", 5, 1)
        self.assertEqual(upload(self.device, b"second", 6, 2, digest="00" * 32), b"9")
        stored = self.net.control("contact_backup", user=self.user.uname)["backup"]
        self.assertEqual((stored["ver"], stored["num"]), (5, 1))

    def test_phone_look_up_answers_from_the_table(self):
        self.device.login()
        self.net.control("phone_users", users=[{"hash": "h1", "uname": "someone@example.test"}])
        status, reply = self.device.request("/getXUsers.php", {"targets": [{"h1": 2}, {"h2": 2}]})
        self.assertEqual(status, 200)
        self.assertEqual([entry["username"] for entry in reply], ["someone@example.test"])
        status, raw = self.device.request("/getXUsers.php", {"targets": "h1"}, raw_reply=True)
        self.assertEqual(raw, b"9")


if __name__ == "__main__":
    unittest.main()

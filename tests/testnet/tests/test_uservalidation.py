"""The user-information answer and the user validation controls, on a
private server: the optional fields, the keys and signatures as served, and
the controls that break or renew them or add users in bulk."""
import base64
import unittest

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec

from tnclient import User, own_server


def signed_by(public_b64: str, signature_b64: str, data_b64: str) -> bool:
    """The client's key and signature forms, read here on their own."""
    public, signature = base64.b64decode(public_b64), base64.b64decode(signature_b64)
    key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP521R1(), public[1:])
    try:
        key.verify(signature[2 + signature[1]:], base64.b64decode(data_b64), ec.ECDSA(hashes.SHA512()))
        return True
    except InvalidSignature:
        return False


def chains_ok(entry: dict):
    return [signed_by(entry["skey"], d["usig"], d["pubkey"]) and signed_by(d["pubkey"], d["eccsig"], d["ecc"])
            for d in entry["devices"]]


class UserValidationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.context = own_server()
        cls.net, cls.process = cls.context.__enter__()
        cls.asker = User(cls.net).new_device()
        cls.asker.login()

    @classmethod
    def tearDownClass(cls):
        cls.context.__exit__(None, None, None)

    def setUp(self):
        self.net.control("retention_bot")

    def info(self, unames, **extra):
        body = {"targets": [{"uname": u, "type": 0, "skey": 1} for u in unames]}
        body.update(extra)
        status, reply = self.asker.request("/getUserInfo.php", body)
        self.assertEqual(status, 200)
        return reply

    def test_entries_carry_verifiable_chains_and_the_alias_on_request(self):
        alice = User(self.net)
        for _ in range(2):
            alice.new_device()
        plain, = self.info([alice.uname])
        self.assertEqual(plain["ret_code"], 0)
        self.assertNotIn("emailId", plain)
        self.assertEqual(chains_ok(plain), [True, True])
        aliased, unknown = self.info([alice.uname, "f" * 64], show_alias=1)
        self.assertEqual(aliased["emailId"], alice.name)
        self.assertEqual(unknown, {"uname": "f" * 64, "ret_code": 2})

    def test_corrupted_signature_is_served_and_logged(self):
        carol = User(self.net)
        first, second = carol.new_device(), carol.new_device()
        self.net.control("corrupt_usig", device=second.appid)
        entry, = self.info([carol.uname])
        by_app = dict(zip([d["appid"] for d in entry["devices"]], chains_ok(entry)))
        self.assertEqual(by_app, {first.appid: True, second.appid: False})

    def test_reset_root_key_signs_every_device_again(self):
        dave = User(self.net)
        dave.new_device()
        dave.new_device()
        before, = self.info([dave.uname])
        answer = self.net.control("reset_root_key", user=dave.uname)
        after, = self.info([dave.uname])
        self.assertNotEqual(before["skey"], after["skey"])
        self.assertEqual(answer["skey"], after["skey"])
        self.assertEqual(chains_ok(after), [True, True])
        # The old root key no longer vouches for the devices.
        self.assertFalse(signed_by(before["skey"], after["devices"][0]["usig"], after["devices"][0]["pubkey"]))

    def test_retention_bot_joins_every_answer(self):
        erin = User(self.net)
        erin.new_device()
        self.net.control("retention_bot", name="bot-uname", key="AQID", attestation="a.b.c", network_id="other")
        entry, bot = self.info([erin.uname])
        self.assertEqual(entry["attestation"], "a.b.c")
        self.assertEqual(bot, {"uname": "bot-uname", "network_id": "other", "is_bot": 1, "ret_code": 0,
                               "skey": "AQID", "is_retention_bot": 1})
        self.net.control("retention_bot")
        self.assertEqual(len(self.info([erin.uname])), 1)

    def test_synthetic_users_have_real_keys(self):
        unames = self.net.control("synthetic_users", count=3, devices=2)["unames"]
        self.assertEqual(len(set(unames)), 3)
        entries = self.info(unames)
        self.assertEqual([e["uname"] for e in entries], unames)
        for entry in entries:
            self.assertEqual(chains_ok(entry), [True, True])

    def test_bad_control_values_are_refused(self):
        for action, fields in [("synthetic_users", {"count": 0}), ("synthetic_users", {"count": 2, "devices": "x"}),
                               ("reset_root_key", {"user": "nobody"}), ("corrupt_usig", {"device": "none"}),
                               ("retention_bot", {"name": "b", "key": 5})]:
            with self.subTest(action=action, fields=fields):
                with self.assertRaises(AssertionError):
                    self.net.control(action, **fields)


if __name__ == "__main__":
    unittest.main()

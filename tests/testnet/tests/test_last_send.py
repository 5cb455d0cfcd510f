"""The last_send control: what a device's last send_message carried."""
import hashlib
import unittest

from tnclient import User, fixture_net


class LastSendTest(unittest.TestCase):
    def setUp(self):
        self.net = fixture_net()
        a_user, b_user = User(self.net), User(self.net)
        self.a, self.a2 = a_user.new_device(), a_user.new_device()
        self.b, self.b2 = b_user.new_device(), b_user.new_device()
        for device in (self.a, self.a2, self.b, self.b2):
            device.login()
        self.links = []

    def tearDown(self):
        for link in self.links:
            link.close()

    def test_targets_hash_and_type_of_the_last_send(self):
        self.assertIsNone(self.net.control("last_send", device=self.a.appid)["send"])
        link = self.a.link()
        self.links.append(link)
        link.log_on()
        link.send_text([self.b, self.b2], outbox=[self.a2], client_msn=1, body=b"first")
        link.expect("send_confirmation")
        link.send_text([self.b], client_msn=2, body=b"second packet")
        link.expect("send_confirmation")
        send = self.net.control("last_send", device=self.a.appid)["send"]
        self.assertEqual(send, {"recipients": [self.b.appid], "outbox": [], "message_hash": "hash",
                                "body_sha256": hashlib.sha256(b"second packet").hexdigest(),
                                "message_type": 1000})
        # Kept per device: the receiver sent nothing.
        self.assertIsNone(self.net.control("last_send", device=self.b.appid)["send"])

    def test_outbox_targets_are_kept_apart_from_recipients(self):
        link = self.a.link()
        self.links.append(link)
        link.log_on()
        link.send_text([self.b, self.b2], outbox=[self.a2], client_msn=1, body=b"first")
        link.expect("send_confirmation")
        send = self.net.control("last_send", device=self.a.appid)["send"]
        self.assertEqual(send["recipients"], [self.b.appid, self.b2.appid])
        self.assertEqual(send["outbox"], [self.a2.appid])

    def test_unknown_device_is_refused(self):
        with self.assertRaises(AssertionError):
            self.net.control("last_send", device="no-such-device")


if __name__ == "__main__":
    unittest.main()

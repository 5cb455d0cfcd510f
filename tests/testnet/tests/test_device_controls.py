"""The controls that make a signed-in device directly and show the last
request a path opened, on a private server so no other client's request can
be the last one."""
import base64
import json
import unittest

from tnclient import Device, User, b64, gcm_key, own_server


class DeviceControlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.context = own_server()
        cls.net, cls.process = cls.context.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.context.__exit__(None, None, None)

    def added(self, **fields) -> Device:
        """A client-side device for what add_device made."""
        user = User(self.net)
        fields.setdefault("uname", user.uname)
        reply = self.net.control("add_device", **fields)
        user.uname = reply["uname"]
        device = Device(user)
        device.appid = reply["appid"]
        device.session_key = base64.b64decode(reply["session_key"])
        device.refresh_key = base64.b64decode(reply["refresh_key"])
        return device

    def test_added_device_talks_in_session_with_the_given_key(self):
        key, node = gcm_key(), b64(b"node public key")
        device = self.added(appid="a" * 64, session_key=b64(key), pubkey=node)
        self.assertEqual(device.appid, "a" * 64)
        self.assertEqual(device.session_key, key)
        status, reply = device.request("/getQuickResponses.php", {"note": "Grüße, 世界"})
        self.assertEqual(status, 200)
        self.assertIn("quickResponses", reply)
        last = self.net.control("last_request", path="/getQuickResponses.php")["request"]
        self.assertEqual(last["note"], "Grüße, 世界")
        self.assertEqual(last["uname"], device.user.uname)
        # Others see the node key the device was made with.
        other = self.added()
        _, info = other.request("/getUserInfo.php", {"targets": [{"uname": device.user.uname}]})
        self.assertEqual(info[0]["devices"][0]["pubkey"], node)

    def test_fresh_keys_are_made_and_the_refresh_key_logs_in_again(self):
        device = self.added()
        self.assertEqual(len(device.session_key), 33)
        self.assertNotEqual(device.session_key, device.refresh_key)
        old_session = device.session_key
        receipt = device.login()
        self.assertIsInstance(receipt, dict)
        self.assertNotEqual(device.session_key, old_session)
        self.assertEqual(device.request("/getNetworkConfig.php")[0], 200)
        last = self.net.control("last_request", path="/doLogin.php")["request"]
        self.assertEqual(last["session_key"], b64(device.session_key))

    def test_login_receipt_setting_overrides_and_drops_keys(self):
        device = self.added()
        plain = device.login()
        for name in ("is_admin", "isUvoNetwork", "allow_network_invites"):
            self.assertIs(plain[name], False, name)
        self.net.control("configure", settings={"login_receipt": {"is_admin": True, "isUvoNetwork": None}})
        try:
            receipt = device.login()
        finally:
            self.net.control("configure", settings={"login_receipt": {}})
        self.assertIs(receipt["is_admin"], True)
        self.assertNotIn("isUvoNetwork", receipt)
        self.assertIs(receipt["allow_network_invites"], False)
        self.assertIn("isUvoNetwork", device.login())

    def test_second_device_joins_the_existing_user(self):
        first = self.added()
        second = self.added(uname=first.user.uname)
        devices = self.net.control("state")["devices"]
        self.assertEqual(devices[first.appid]["uname"], devices[second.appid]["uname"])
        self.assertEqual(first.request("/getNetworkConfig.php")[0], 200)
        self.assertEqual(second.request("/getNetworkConfig.php")[0], 200)

    def test_out_of_session_request_is_shown_decrypted(self):
        status, _, _ = self.net.out_of_session("/registerUserCheck.php", {"uname": "Jörg", "salt": 1})
        self.assertEqual(status, 200)
        last = self.net.control("last_request", path="/registerUserCheck.php")["request"]
        self.assertEqual(last, {"uname": "Jörg", "salt": 1})

    def test_undecryptable_request_leaves_the_last_one_in_place(self):
        device = self.added()
        device.request("/getNetworkInfo.php", {"mark": 1}, raw_reply=True)
        device.session_key = gcm_key()
        device.request("/getNetworkInfo.php", {"mark": 2}, raw_reply=True)
        last = self.net.control("last_request", path="/getNetworkInfo.php")["request"]
        self.assertEqual(last["mark"], 1)

    def test_refused_controls_change_nothing(self):
        before = self.net.control("state")
        cases = [
            ("add_device", {}, "uname"),
            ("add_device", {"uname": ""}, "uname"),
            ("add_device", {"uname": "u", "appid": 7}, "appid"),
            ("add_device", {"uname": "u", "pubkey": 7}, "pubkey"),
            ("add_device", {"uname": "u", "session_key": b64(b"\x00short")}, "session_key"),
            ("add_device", {"uname": "u", "refresh_key": 5}, "refresh_key"),
            ("last_request", {"path": "/noSuchPath.php"}, "path"),
            ("last_request", {}, "path"),
        ]
        for action, fields, named in cases:
            with self.subTest(action=action, fields=fields):
                status, body = self.net.raw("POST", "/testnet/control",
                                            json.dumps(dict(action=action, **fields)).encode())
                self.assertEqual(status, 400)
                self.assertIn(named, json.loads(body)["error"])
        self.assertEqual(self.net.control("state"), before)

    def test_path_never_asked_has_no_last_request(self):
        self.assertIsNone(self.net.control("last_request", path="/getContacts.php")["request"])


if __name__ == "__main__":
    unittest.main()

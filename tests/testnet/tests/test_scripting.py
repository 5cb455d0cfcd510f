"""Path scripting, request counting and settings, on a private server because
they change answers for every client."""
import base64
import json
import threading
import time
import unittest

from tnclient import User, own_server


class ScriptingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.context = own_server()
        cls.net, cls.process = cls.context.__enter__()
        cls.device = User(cls.net).new_device()
        cls.device.login()

    @classmethod
    def tearDownClass(cls):
        cls.context.__exit__(None, None, None)

    def tearDown(self):
        self.net.control("unscript")

    def test_scripted_answers(self):
        path = "/getQuickResponses.php"
        cases = [
            ({"code": 13}, (200, b"13")),
            ({"http_status": 503, "body": "busy"}, (503, b"busy")),
            ({"body_b64": base64.b64encode(b"\x00raw").decode()}, (200, b"\x00raw")),
        ]
        for reply, expected in cases:
            with self.subTest(reply=reply):
                self.net.control("script", path=path, reply=reply, count=1)
                self.assertEqual(self.device.request(path, raw_reply=True), expected)
                # Used up after count answers: the next one is ordinary again.
                self.assertIn("quickResponses", self.device.request(path)[1])
        self.net.control("script", path=path, reply={"json": {"quickResponses": ["scripted"]}})
        for _ in range(2):
            self.assertEqual(self.device.request(path)[1], {"quickResponses": ["scripted"]})

    def test_scripted_out_of_session_json_is_sealed_with_the_request_key(self):
        self.net.control("script", path="/registerUserCheck.php", reply={"json": {"error": 62}}, count=1)
        status, reply, _ = self.net.out_of_session("/registerUserCheck.php", {"uname": "x", "salt": 1})
        self.assertEqual(reply, {"error": 62})

    def test_delay_and_silence(self):
        path = "/getNetworkConfig.php"
        self.net.control("script", path=path, reply={"delay": 0.4}, count=1)
        started = time.monotonic()
        status, config = self.device.request(path)
        self.assertGreaterEqual(time.monotonic() - started, 0.4)
        self.assertIn("certificates", config)
        self.net.control("script", path=path, reply={"silence": True}, count=1)
        with self.assertRaises(TimeoutError):
            self.net.post_form("/getNetworkConfig.php", {"json_id": self.device.appid}, timeout=0.5)

    def test_counts_and_concurrency(self):
        self.net.control("reset_counts")
        path = "/getUserStatus.php"
        self.net.control("script", path=path, reply={"delay": 1.0, "code": 0}, count=3)
        threads = [threading.Thread(target=self.device.request, args=(path, {"users": []})) for _ in range(3)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.net.raw("GET", "/117/src/heartbeat.php")
        counts = self.net.control("counts")
        self.assertEqual(counts["requests"][path], 3)
        self.assertEqual(counts["max_active"][path], 3)
        self.assertEqual(counts["active"][path], 0)
        self.assertEqual(counts["requests"]["/heartbeat.php"], 1)

    def test_settings(self):
        self.net.control("configure", settings={"network_config": {"certificatePinningEnabled": True,
                                                                   "certificates": ["pem"]},
                                                "get_user_info_version": 2, "kdf_id": 5})
        try:
            self.assertEqual(self.device.request("/getNetworkConfig.php")[1]["certificates"], ["pem"])
            self.assertEqual(self.device.login()["get_user_info_version"], 2)
            salt = base64.b64decode(User(self.net).check()[0]["salt"])
            self.assertEqual((salt[0], len(salt)), (5, 23))
        finally:
            self.net.control("configure", settings={"network_config": {"certificatePinningEnabled": False},
                                                    "get_user_info_version": 1, "kdf_id": 1})

    def test_control_errors(self):
        for fields in ({"action": "nope"}, {"action": "push", "device": "x", "kind": "alert"},
                       {"action": "push", "device": self.device.appid, "kind": "logon"},
                       {"action": "configure", "settings": {"nope": 1}}):
            with self.subTest(fields=fields):
                status, _ = self.net.raw("POST", "/testnet/control", json.dumps(fields).encode())
                self.assertEqual(status, 400)
        self.assertEqual(self.net.raw("GET", "/testnet/control")[0], 405)


if __name__ == "__main__":
    unittest.main()

"""Path scripting, request counting and settings, on a private server because
they change answers for every client."""
import base64
import bson
import json
import threading
import time
import unittest

from tnclient import User, own_server, unseal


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

    def test_network_info_follows_a_network_update_push(self):
        """A pushed network_update is followed by the client's network-info
        request; its reply is a sealed BSON document that the control changes."""
        link = self.device.link()
        link.log_on()
        try:
            seen = []
            for info in (None, {"name": "Renamed Network", "network_version": 7}):
                if info is not None:
                    self.net.control("configure", settings={"network_info": info})
                self.assertEqual(self.net.control("push", device=self.device.appid, kind="network_update")["sent"], 1)
                link.expect("network_update")
                status, raw = self.device.request("/getNetworkInfo.php", raw_reply=True)
                self.assertEqual(status, 200)
                seen.append(bson.decode(unseal(self.device.session_key, raw)))
        finally:
            link.close()
            self.net.control("configure", settings={"network_info": {"name": "Test Network", "network_version": 1}})
        self.assertEqual(seen, [{"name": "Test Network", "network_version": 1},
                                {"name": "Renamed Network", "network_version": 7}])

    def test_control_errors(self):
        appid = self.device.appid
        cases = [
            ({"action": "nope"}, "unknown action"),
            ({"action": "push", "device": "x", "kind": "alert"}, "unknown device"),
            ({"action": "push", "device": appid, "kind": "logon"}, "unknown push kind"),
            ({"action": "configure", "settings": {"nope": 1}}, "unknown setting"),
            ({"action": "configure", "settings": {"kdf_id": "abc"}}, "kdf_id"),
            ({"action": "configure", "settings": {"key_mode": "sometimes"}}, "key_mode"),
            ({"action": "configure", "settings": {"network_info": {"name": 2**64}}}, "network_info"),
            ({"action": "script", "path": "/getQuickResponses.php", "reply": {"http_status": "abc"}},
             "http_status"),
            ({"action": "script", "path": "/getQuickResponses.php", "reply": {"code": "x"}}, "code"),
            ({"action": "script", "path": "/getQuickResponses.php", "reply": {"delay": "soon"}}, "delay"),
            ({"action": "script", "path": "/getQuickResponses.php", "reply": {"body_b64": "*"}}, "body_b64"),
            ({"action": "script", "path": "/getQuickResponses.php", "reply": {"cod": 1}}, "unknown field"),
            ({"action": "script", "path": "/getQuickResponses.php", "reply": {"code": 1, "json": {}}},
             "more than one answer"),
            ({"action": "script", "path": "/getQuickResponses.php", "reply": {"code": 1}, "count": "2"}, "count"),
            ({"action": "script", "path": "/nowhere.php", "reply": {"code": 1}}, "path"),
            ({"action": "fail_confirmation", "device": appid, "error_code": "NO_SUCH_ERROR"}, "NO_SUCH_ERROR"),
            ({"action": "fail_confirmation", "device": appid, "error_code": 99}, "99"),
            ({"action": "fail_confirmation", "device": appid, "count": 0}, "count"),
            ({"action": "hold_confirmations", "device": appid, "count": {}}, ""),
        ]
        for fields, named in cases:
            with self.subTest(fields=fields):
                status, body = self.net.raw("POST", "/testnet/control", json.dumps(fields).encode())
                self.assertEqual(status, 400)
                reply = json.loads(body)
                self.assertIs(reply["ok"], False)
                self.assertIn(named, reply["error"])
        self.assertEqual(self.net.raw("GET", "/testnet/control")[0], 405)
        # Nothing refused was kept: the path and the sends answer as before.
        self.assertIn("quickResponses", self.device.request("/getQuickResponses.php")[1])
        self.assertEqual(self.device.login()["get_user_info_version"], 1)
        link = self.device.link()
        try:
            link.log_on()
            link.send_text([], client_msn=1)
            self.assertFalse(link.expect("send_confirmation").HasField("error_code"))
        finally:
            link.close()


if __name__ == "__main__":
    unittest.main()

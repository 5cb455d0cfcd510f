"""The request interface against the shared fixture server."""
import base64
import hashlib
import unittest

import json
import socket

from tnclient import Device, User, b64, decode_reply, ec_public, fixture_net, gcm_key, seal


class RegistrationTest(unittest.TestCase):
    def setUp(self):
        self.net = fixture_net()

    def test_new_user_gets_a_fresh_salt_and_no_blobs(self):
        user = User(self.net)
        salt_reply, check = user.check()
        salt = base64.b64decode(salt_reply["salt"])
        self.assertEqual(salt[0], 1, "scrypt parameters by default")
        self.assertEqual(len(salt), 17)
        self.assertNotIn("error", check)
        self.assertNotIn("blobt", check)
        self.assertEqual(check["salt"], salt_reply["salt"])
        # The salt handed out before registration is the one kept for the user.
        again, _ = user.check()
        self.assertEqual(again["salt"], salt_reply["salt"])

    def test_registered_user_answers_blobs_only_for_its_mask_hash(self):
        user = User(self.net)
        user.new_device()
        _, check = user.check()
        self.assertEqual(base64.b64decode(check["blobt"]), b"password blob")
        self.assertEqual(base64.b64decode(check["blobw"]), b"recovery data")
        _, wrong = user.check(mask_hash=b64(b"not it"))
        self.assertEqual(wrong, {"error": 13, "attempts_remaining": 4})
        _, wrong = user.check(mask_hash=b64(b"not it either"))
        self.assertEqual(wrong["attempts_remaining"], 3)
        _, right = user.check()
        self.assertNotIn("error", right)

    def test_register_paths(self):
        for path in ("/api/v1/register", "/registerUser.php"):
            with self.subTest(path=path):
                user = User(self.net)
                device = user.new_device(path)
                state = self.net.control("state")
                self.assertIn(user.uname, state["users"])
                self.assertEqual(state["devices"][device.appid]["uname"], user.uname)
                self.assertEqual(state["devices"][device.appid]["fallback_eccid"], 100000)

    def test_second_device_needs_the_mask_hash(self):
        user = User(self.net)
        first = user.new_device()
        second = user.new_device("/registerUser.php")
        devices = self.net.control("state")["devices"]
        self.assertEqual({devices[d.appid]["uname"] for d in (first, second)}, {user.uname})
        intruder = Device(User(self.net, name=user.name, password="wrong"))
        intruder.user.check()
        _, code, _ = self.net.out_of_session("/registerUser.php", intruder.registration())
        self.assertEqual(code, 13)

    def test_envelope_that_does_not_open(self):
        cases = {
            "key wrapped for no server key": {"json_secure": b64(seal(gcm_key(), b"{}")),
                                              "json_id": '{"secure1key":"AAAA"}'},
            "json_id not JSON": {"json_secure": "", "json_id": "secure1key"},
        }
        for name, fields in cases.items():
            with self.subTest(name):
                self.assertEqual(self.net.post_form("/registerUserCheck.php", fields), (200, b"17"))


class LoginTest(unittest.TestCase):
    def setUp(self):
        self.net = fixture_net()
        self.device = User(self.net).new_device()

    def test_receipt_is_sealed_with_the_new_session_key(self):
        receipt = self.device.login()
        for name in ("time", "switchboard_token", "get_user_info_version", "mls_service_status",
                     "sessionExpiresAt", "env"):
            self.assertIn(name, receipt)
        self.assertEqual(receipt["mls_service_status"], 1, "MLS is off")
        self.assertEqual(len(receipt["switchboard_token"]), 32)

    def test_wrong_device_or_key_gets_a_status_code(self):
        self.assertEqual(self.device.login(key=gcm_key()), 17)
        stranger = Device(self.device.user)
        self.assertEqual(stranger.login(), 5)

    def test_in_session_requests_need_a_login(self):
        self.device.session_key = gcm_key()
        status, raw = self.device.request("/getNetworkConfig.php", raw_reply=True)
        self.assertEqual(raw, b"77")
        self.device.login()
        status, raw = self.device.request("/getNetworkConfig.php", raw_reply=True)
        self.assertGreater(len(raw), 29)
        # A request sealed with an old key is refused as undecryptable.
        self.device.session_key = gcm_key()
        self.assertEqual(self.device.request("/getNetworkConfig.php", raw_reply=True), (200, b"17"))

    def test_relogin_keeps_the_session_and_token(self):
        receipt = self.device.login()
        key = self.device.session_key
        body = {"uname": self.device.user.uname, "appid": self.device.appid, "version": 1}
        status, raw = self.net.post_form("/doLogin.php", {
            "json_secure": b64(seal(key, json.dumps(body).encode())),
            "json_id": self.device.appid})
        again = decode_reply(key, raw)
        self.assertEqual(again["switchboard_token"], receipt["switchboard_token"])


class SessionRequestsTest(unittest.TestCase):
    def setUp(self):
        self.net = fixture_net()
        self.user = User(self.net)
        self.device = self.user.new_device()
        self.device.login()

    def test_user_info_from_registration(self):
        other = User(self.net)
        peer = other.new_device()
        for path in ("/getUserInfo.php", "/v2/getUserInfo.php"):
            with self.subTest(path=path):
                _, entries = self.device.request(path, {"targets": [
                    {"uname": other.uname, "type": 0, "skey": 1},
                    {"uname": "0" * 64, "type": 0, "skey": 1}]})
                found, missing = entries
                self.assertEqual(found["ret_code"], 0)
                self.assertEqual(found["network_id"], "testnet")
                self.assertEqual(base64.b64decode(found["skey"])[:2], b"\x00\x04")
                registration = peer.registration()
                device = found["devices"][0]
                self.assertEqual(device["appid"], peer.appid)
                self.assertEqual(device["devid2"], peer.devid2)
                self.assertEqual(device["pubkey2"], registration["blobe"])
                self.assertEqual(device["eccid"], 100000)
                self.assertEqual(missing, {"uname": "0" * 64, "ret_code": 2})

    def test_network_configuration_and_quick_responses(self):
        _, config = self.device.request("/getNetworkConfig.php", {"allow_empty_config": True})
        self.assertIs(config["certificatePinningEnabled"], False)
        self.assertEqual(config["certificates"], [])
        _, quick = self.device.request("/getQuickResponses.php")
        self.assertTrue(quick["quickResponses"])
        self.assertEqual(self.net.raw("GET", "/117/src/heartbeat.php"), (200, b"0"))

    def test_backups_round_trip(self):
        cases = [("/getGroupBackup.php", "/setGroupBackup.php", 16),
                 ("/getContacts.php", "/setContacts.php", 0)]
        for get, put, empty in cases:
            with self.subTest(get=get):
                self.assertEqual(self.device.request(get), (200, empty))
                blob = b"\x00" + bytes(range(200))
                digest = hashlib.sha256(blob).hexdigest()
                self.assertEqual(self.device.request(put, {"ver": 5, "hash": digest}, blob=blob), (200, 0))
                self.assertEqual(self.device.request(get, raw_reply=True), (200, blob))
                self.assertEqual(self.device.request(put, {"ver": 6, "hash": "00"}, blob=blob), (200, 9))

    def test_download_message(self):
        self.assertEqual(self.device.request("/downloadMessage.php", {"msgid": "nope"}), (200, 16))

    def test_rotate_key_checks_signatures(self):
        keys = self.device.signed_keys(3)
        self.assertEqual(self.device.request("/rotateKey.php", {"keys": keys, "fallback": 1}), (200, 0))
        state = self.net.control("state")["devices"][self.device.appid]
        self.assertEqual((state["keys"], state["fallback_eccid"]), (3, keys[0]["eccid"]))
        forged = self.device.signed_keys(1)
        forged[0]["eccpub"] = keys[1]["eccpub"]
        self.assertEqual(self.device.request("/rotateKey.php", {"keys": forged, "fallback": 0}), (200, 9))
        self.assertEqual(self.net.control("state")["devices"][self.device.appid]["keys"], 3)

    def test_user_status(self):
        other = User(self.net)
        other.new_device()
        _, reply = self.device.request("/getUserStatus.php", {"users": [
            {"uname": other.uname, "lastRefreshTime": -1}, {"uname": "f" * 64, "lastRefreshTime": -1}]})
        self.assertEqual(len(reply["users"]), 1)
        status = reply["users"][0]
        self.assertEqual((status["uname"], status["isActive"], status["hasNoDevices"]), (other.uname, 1, 0))
        self.assertEqual(status["signingKey"], b64(ec_public(other.root)))

    def test_http_framing(self):
        """Keep-alive, chunked bodies and malformed heads, on one raw socket each."""
        def exchange(data: bytes) -> bytes:
            with socket.create_connection((self.net.host, self.net.port), timeout=5) as sock:
                sock.sendall(data)
                sock.shutdown(socket.SHUT_WR)
                return b"".join(iter(lambda: sock.recv(65536), b""))

        two = exchange(b"GET /117/src/heartbeat.php HTTP/1.1\r\nHost: x\r\n\r\n"
                       b"POST /heartbeat.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                       b"3\r\nabc\r\n0\r\n\r\n")
        self.assertEqual(two.count(b"HTTP/1.1 200 OK"), 2)
        self.assertTrue(exchange(b"NONSENSE\r\n\r\n").startswith(b"HTTP/1.1 400"))
        post = b"POST /heartbeat.php HTTP/1.1\r\nHost: x\r\n"
        malformed = {
            "content length not a number": post + b"Content-Length: abc\r\n\r\n",
            "negative content length": post + b"Content-Length: -5\r\n\r\n",
            "signed content length": post + b"Content-Length: +3\r\n\r\nabc",
            "chunk size not hexadecimal": post + b"Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
            "negative chunk size": post + b"Transfer-Encoding: chunked\r\n\r\n-3\r\nabc\r\n0\r\n\r\n",
            "chunk without its CRLF": post + b"Transfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n",
        }
        for name, data in malformed.items():
            with self.subTest(name):
                self.assertTrue(exchange(data).startswith(b"HTTP/1.1 400 Bad Request"))
        self.assertEqual(self.net.raw("GET", "/117/src/heartbeat.php"), (200, b"0"), "the server still serves")

    def test_other_paths_are_not_found(self):
        for path in ("/117/src/getSelfInfo.php", "/api/v1/meetings", "/nothing"):
            with self.subTest(path=path):
                status, _ = self.net.raw("POST", path, b"")
                self.assertEqual(status, 404)


if __name__ == "__main__":
    unittest.main()

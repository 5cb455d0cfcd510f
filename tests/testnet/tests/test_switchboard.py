"""Two scripted clients on the switchboard of the shared fixture server."""
import base64
import json
import unittest

import websockets

from tnclient import SB, User, download_time_us, fixture_net, gcm_key, unseal


class Pair:
    """A with two devices, B with one, all signed in."""

    def __init__(self, net):
        self.a_user, self.b_user = User(net), User(net)
        self.a = self.a_user.new_device()
        self.a2 = self.a_user.new_device()
        self.b = self.b_user.new_device()
        for device in (self.a, self.a2, self.b):
            device.login()


class MessageFlowTest(unittest.TestCase):
    def setUp(self):
        self.net = fixture_net()
        self.p = Pair(self.net)
        self.links = []

    def tearDown(self):
        for link in self.links:
            link.close()

    def connect(self, device, token=None):
        link = device.link(token)
        self.links.append(link)
        return link

    def test_send_reaches_recipient_and_own_device_with_rising_msns(self):
        p = self.p
        a, a2, b = self.connect(p.a), self.connect(p.a2), self.connect(p.b)
        for link in (a, a2, b):
            logon, backlog = link.log_on()
            self.assertTrue(logon.response)
            self.assertEqual((logon.pending_messages_count, backlog), (0, []))
            self.assertTrue(logon.feature_flags.message_upload)
        seen = {}
        for n in (1, 2):
            a.send_text([p.b], outbox=[p.a2], client_msn=n, body=b"body %d" % n, request_id=10 + n)
            confirmation = a.expect("send_confirmation")
            self.assertEqual((confirmation.client_msn, confirmation.request_id), (n, 10 + n))
            self.assertFalse(confirmation.HasField("error_code"), "success carries no error code")
            self.assertTrue(confirmation.message_id)
            for name, link in (("b", b), ("a2", a2)):
                download = link.expect("download_message")
                self.assertEqual(download.message_body, b"body %d" % n)
                self.assertEqual(download.message_id, confirmation.message_id)
                self.assertEqual((download.from_appid, download.from_uname), (p.a.appid, p.a_user.uname))
                self.assertGreater(download.seq_number, seen.get(name, 0))
                seen[name] = download.seq_number
            self.assertGreater(confirmation.server_msn, seen.get("a", 0))
            seen["a"] = confirmation.server_msn
        # The stored message can also be fetched over HTTPS by its recipients only.
        status, raw = p.b.request("/downloadMessage.php", {"msgid": confirmation.message_id}, raw_reply=True)
        self.assertEqual(raw, b"body 2")
        self.assertEqual(p.a.request("/downloadMessage.php", {"msgid": confirmation.message_id}), (200, 16))

    def test_every_copy_names_the_confirmed_server_time(self):
        p = self.p
        a, a2, b = self.connect(p.a), self.connect(p.a2), self.connect(p.b)
        for link in (a, a2, b):
            link.log_on()
        confirmed = a.burst(40, [p.b], outbox=[p.a2])
        self.assertEqual(len(confirmed), 40)
        for name, link in (("peer", b), ("own second device", a2)):
            copies = [link.expect("download_message") for _ in range(40)]
            for download in copies:
                with self.subTest(copy=name, message_id=download.message_id):
                    self.assertIn(download.micro_secs, range(1_000_000))
                    self.assertEqual(download_time_us(download), confirmed[download.message_id])

    def test_offline_recipient_gets_backlog_before_sync_end(self):
        p = self.p
        a = self.connect(p.a)
        a.log_on()
        for n in (1, 2, 3):
            a.send_text([p.b], client_msn=n, body=b"m%d" % n)
            a.expect("send_confirmation")
        b = self.connect(p.b)
        logon, backlog = b.log_on()
        self.assertEqual(logon.pending_messages_count, 3)
        self.assertEqual([d.message_body for d in backlog], [b"m1", b"m2", b"m3"])
        self.assertEqual([d.seq_number for d in backlog], sorted(d.seq_number for d in backlog))
        b.close()
        self.links.remove(b)
        # What the device reported as seen is not sent again; the rest is.
        p.b.last_msn = backlog[1].seq_number
        logon, backlog = self.connect(p.b).log_on()
        self.assertEqual([d.message_body for d in backlog], [b"m3"])

    def test_logon_reports_last_client_msn(self):
        a = self.connect(self.p.a)
        a.log_on()
        a.send_text([self.p.b], client_msn=5)
        a.expect("send_confirmation")
        a.send_text([self.p.b], client_msn=5)
        self.assertEqual(a.expect("send_confirmation").error_code, SB.SendMessageConfirmation.DUPLICATE_MESSAGE)
        a.close()
        self.links.remove(a)
        logon, _ = self.connect(self.p.a).log_on()
        self.assertEqual(logon.last_received_client_msn, 5)

    def test_wrong_token_is_refused(self):
        link = self.connect(self.p.a, token="0" * 32)
        logon = link.expect("logon")
        self.assertFalse(logon.response)

    def test_unknown_device_cannot_upgrade(self):
        stranger = User(self.net).new_device()
        stranger.session_key = gcm_key()
        with self.assertRaises(websockets.InvalidStatusCode) as raised:
            self.connect(stranger)
        self.assertEqual(raised.exception.status_code, 403)

    def test_device_sync_and_typing_subscriptions(self):
        a, a2 = self.connect(self.p.a), self.connect(self.p.a2)
        a.log_on()
        a2.log_on()
        sync = SB()
        sync.device_sync.vgroup.add(vgroup_id="conversation-1", read_time=7, secs=8)
        a.send(sync)
        self.assertEqual(a2.expect("device_sync").vgroup[0].read_time, 7)
        subscribe = SB()
        subscribe.typing_indicator_subscribe.subscription_data.add(group_id="g1", action=0)
        a.send(subscribe)
        answer = a.expect("subscribe_resp").subscription_data[0]
        self.assertEqual((answer.group_id, answer.code), ("g1", SB.SubscribeConversationResp.SUBSCRIBE_SUCCESS))


class ControlsTest(unittest.TestCase):
    """Every switchboard control, each aimed at one device of this test."""

    def setUp(self):
        self.net = fixture_net()
        self.p = Pair(self.net)
        self.links = []

    def tearDown(self):
        for link in self.links:
            link.close()

    def online(self, device):
        link = device.link()
        self.links.append(link)
        link.log_on()
        return link

    def test_pushes(self):
        b = self.online(self.p.b)
        settings = base64.b64encode(json.dumps({"a": 1}).encode()).decode()
        cases = [
            ("kick_user", {"code": "PASSWORD_CHANGED"}, lambda m: m.code == SB.KickUser.PASSWORD_CHANGED),
            ("delete_user", {}, lambda m: True),
            ("new_settings", {"settings": settings}, lambda m: m.settings == settings),
            ("alert", {"text": "hello"}, lambda m: m.text == "hello"),
            ("network_update", {}, lambda m: True),
            ("device_add", {"newDevicePubkey": "k", "acceptMessageBackup": True},
             lambda m: m.new_device_pubkey == "k" and m.accept_message_backup),
            ("device_verification", {"code": "123456", "hideRequest": False, "newDeviceType": 4},
             lambda m: m.code == "123456" and m.HasField("hide_request") and m.new_device_type == 4),
            ("compliance_bot", {"isComplianceBotEnabled": True, "complianceBotUname": "bot"},
             lambda m: m.is_compliance_bot_enabled and m.compliance_bot_uname == "bot"),
            ("contact_backup", {"blob": base64.b64encode(b"\x01\x02").decode()}, lambda m: m.blob == b"\x01\x02"),
            ("typing_indicator", {"groupId": "g", "uname": "u", "expiration": 5, "activity": "KEYBOARD"},
             lambda m: m.group_id == "g" and m.activity == SB.TypingIndicatorMessage.KEYBOARD),
        ]
        for kind, fields, check in cases:
            with self.subTest(kind=kind):
                self.assertEqual(self.net.control("push", device=self.p.b.appid, kind=kind, fields=fields)["sent"], 1)
                self.assertTrue(check(b.expect(kind)))
        # By user: every connected device of the user.
        a, a2 = self.online(self.p.a), self.online(self.p.a2)
        self.assertEqual(self.net.control("push", user=self.p.a_user.uname, kind="alert",
                                          fields={"text": "all"})["sent"], 2)
        self.assertEqual(a.expect("alert").text, "all")
        self.assertEqual(a2.expect("alert").text, "all")

    def test_upgrade_headers_in_arrival_order(self):
        self.assertEqual(self.net.control("upgrade_headers", device=self.p.b.appid)["headers"], [])
        self.online(self.p.b)
        headers = self.net.control("upgrade_headers", device=self.p.b.appid)["headers"]
        names = [name.lower() for name, _ in headers]
        sent = [name.lower() for name in self.p.b.headers(None)]
        self.assertEqual([name for name in names if name in sent], sent)
        self.assertIn(["korvo-appid", self.p.b.appid], [[n.lower(), v] for n, v in headers])

    def test_close_with_code(self):
        b = self.online(self.p.b)
        self.net.control("close", device=self.p.b.appid, code=1008, reason="restart")
        self.assertEqual(b.closed(), (1008, "restart"))

    def test_stop_ponging(self):
        b = self.online(self.p.b)
        self.assertTrue(b.ping())
        self.net.control("pong", device=self.p.b.appid, enabled=False)
        self.assertFalse(b.ping(timeout=0.5))
        self.net.control("pong", device=self.p.b.appid, enabled=True)
        self.assertTrue(b.ping())

    def test_delay_and_refuse_logon(self):
        self.net.control("logon", device=self.p.b.appid, mode="delay", seconds=0.5)
        link = self.p.b.link()
        self.links.append(link)
        with self.assertRaises(TimeoutError):
            link.receive(timeout=0.2)
        self.assertTrue(link.expect("logon", timeout=5).response)
        self.net.control("logon", device=self.p.b.appid, mode="refuse")
        link = self.p.b.link()
        self.links.append(link)
        self.assertFalse(link.expect("logon").response)
        self.net.control("logon", device=self.p.b.appid, mode="silent")
        link = self.p.b.link()
        self.links.append(link)
        with self.assertRaises(TimeoutError):
            link.receive(timeout=0.5)
        self.net.control("logon", device=self.p.b.appid, mode="normal")
        link = self.p.b.link()
        self.links.append(link)
        self.assertTrue(link.expect("logon").response)

    def test_hold_and_fail_confirmations(self):
        a = self.online(self.p.a)
        self.net.control("hold_confirmations", device=self.p.a.appid, count=1)
        a.send_text([self.p.b], client_msn=1)
        a.send_text([self.p.b], client_msn=2)
        self.assertEqual(a.expect("send_confirmation").client_msn, 2, "the held one is skipped")
        self.assertEqual(self.net.control("release_confirmations", device=self.p.a.appid)["released"], 1)
        self.assertEqual(a.expect("send_confirmation").client_msn, 1)
        self.net.control("fail_confirmation", device=self.p.a.appid, error_code="ROOM_NOT_FOUND",
                         error_detail="no room")
        a.send_text([self.p.b], client_msn=3)
        failed = a.expect("send_confirmation")
        self.assertEqual((failed.error_code, failed.error_detail), (SB.SendMessageConfirmation.ROOM_NOT_FOUND, "no room"))
        b = self.p.b.link()
        self.links.append(b)
        _, backlog = b.log_on()
        self.assertEqual(len(backlog), 2, "a failed send is not delivered")

    def test_drop_confirmations(self):
        a = self.online(self.p.a)
        self.net.control("drop_confirmations", device=self.p.a.appid, count=2)
        for msn in (1, 2, 3):
            a.send_text([self.p.b], client_msn=msn)
        self.assertEqual(a.expect("send_confirmation").client_msn, 3, "1 and 2 are never confirmed")
        with self.assertRaises(TimeoutError):
            a.expect("send_confirmation", timeout=0.3)
        b = self.p.b.link()
        self.links.append(b)
        _, backlog = b.log_on()
        self.assertEqual(len(backlog), 3, "dropped confirmations still deliver")

    def test_repeat_server_msn(self):
        a = self.online(self.p.a)
        a.send_text([self.p.b], client_msn=1)
        first = a.expect("send_confirmation").server_msn
        self.net.control("repeat_msn", device=self.p.a.appid)
        a.send_text([self.p.b], client_msn=2)
        self.assertEqual(a.expect("send_confirmation").server_msn, first)
        a.send_text([self.p.b], client_msn=3)
        self.assertEqual(a.expect("send_confirmation").server_msn, first + 1)

    def test_set_session_key(self):
        b = self.online(self.p.b)
        key = base64.b64encode(gcm_key()).decode()
        self.net.control("set_session_key", device=self.p.b.appid, key=key)
        self.net.control("push", device=self.p.b.appid, kind="alert", fields={"text": "x"})
        raw = b.receive_raw()
        message = SB()
        message.ParseFromString(unseal(base64.b64decode(key), raw))
        self.assertEqual(message.alert.text, "x")
        self.p.b.session_key = base64.b64decode(key)
        self.assertEqual(self.p.b.request("/getQuickResponses.php")[0], 200)


if __name__ == "__main__":
    unittest.main()

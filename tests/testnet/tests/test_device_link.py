"""Device linking's relay on the shared fixture server: the new device's
"/push-device" socket and the signed-in device's "/pushNewDevice.php"."""
import asyncio
import base64
import time
import unittest

import websockets

from tnclient import User, b64, fixture_net


OWN = object()  # the signed-in user's hash


class NewDeviceSocket:
    """A new device waiting on "/push-device", driven from synchronous tests."""

    def __init__(self, net, user_hash="", transaction="7", extra=None):
        self.loop = asyncio.new_event_loop()
        headers = {"korvo-platform-version": "Win", "korvo-accept-message-backup": "1"}
        if user_hash is not None:
            headers["korvo-user-hash"] = user_hash
        if transaction is not None:
            headers["korvo-transaction-id"] = transaction
        headers.update(extra or {})
        url = net.origin.replace("http", "ws", 1) + "/push-device"
        async def connect():
            return await websockets.connect(url, extra_headers=headers, ping_interval=None, max_size=None)

        try:
            self.ws = self.loop.run_until_complete(connect())
        except BaseException:
            self.loop.close()
            raise

    def receive(self, timeout=5.0):
        """The next frame; None when nothing came in time or the socket closed."""
        try:
            return self.loop.run_until_complete(asyncio.wait_for(self.ws.recv(), timeout))
        except (asyncio.TimeoutError, websockets.ConnectionClosed):
            return None

    def closed(self, timeout=5.0):
        self.loop.run_until_complete(asyncio.wait_for(self.ws.wait_closed(), timeout))
        return self.ws.close_code, self.ws.close_reason

    def close(self):
        try:
            self.loop.run_until_complete(self.ws.close())
        finally:
            self.loop.close()


class DeviceLinkRelayTest(unittest.TestCase):
    def setUp(self):
        self.net = fixture_net()
        self.user = User(self.net)
        self.existing = self.user.new_device()
        self.existing.login()
        self.sockets = []

    def tearDown(self):
        for socket in self.sockets:
            socket.close()

    def wait(self, user_hash=OWN, **kwargs):
        socket = NewDeviceSocket(self.net, self.user.uname if user_hash is OWN else user_hash, **kwargs)
        self.sockets.append(socket)
        return socket

    def push(self, device=None, **payloads):
        body = {name: b64(value) if isinstance(value, bytes) else value for name, value in payloads.items()}
        status, raw = (device or self.existing).request("/pushNewDevice.php", body, raw_reply=True)
        self.assertEqual(status, 200)
        return raw

    def test_payloads_reach_the_waiting_device_in_order(self):
        socket = self.wait()
        self.assertIn(self.user.uname, self.net.control("device_link")["waiting"])
        self.assertEqual(self.push(devicePayload=b"keys message", messagePayload=b"backup message"), b"0")
        self.assertEqual(socket.receive(), b"keys message")
        self.assertEqual(socket.receive(), b"backup message")
        # A push with the device payload alone sends one frame.
        self.assertEqual(self.push(devicePayload=b"verify message"), b"0")
        self.assertEqual(socket.receive(), b"verify message")
        self.assertIsNone(socket.receive(timeout=0.3))

    def test_refused_pushes_send_nothing(self):
        socket = self.wait()
        for payloads in ({}, {"devicePayload": ""}, {"devicePayload": "not base64 !"},
                         {"devicePayload": b"ok", "messagePayload": "%%%"}):
            with self.subTest(payloads=payloads):
                self.assertEqual(self.push(**payloads), b"9")
        # The account's socket only: another user's push finds no new device.
        stranger = User(self.net).new_device()
        stranger.login()
        self.assertEqual(self.push(device=stranger, devicePayload=b"keys"), b"12")
        self.assertIsNone(socket.receive(timeout=0.3))

    def test_no_waiting_device_answers_12(self):
        self.assertEqual(self.push(devicePayload=b"keys"), b"12")
        socket = self.wait()
        socket.close()
        self.sockets.remove(socket)
        for _ in range(50):
            if self.user.uname not in self.net.control("device_link")["waiting"]:
                break
            time.sleep(0.02)
        self.assertEqual(self.push(devicePayload=b"keys"), b"12")

    def test_upgrade_needs_user_hash_and_transaction(self):
        before = self.net.control("device_link")["refused"]
        for kwargs in ({"user_hash": None}, {"user_hash": ""}, {"transaction": None}, {"transaction": " "}):
            with self.subTest(**kwargs):
                with self.assertRaises(websockets.InvalidStatusCode) as refused:
                    self.wait(**kwargs)
                self.assertEqual(refused.exception.status_code, 400)
        self.assertEqual(self.net.control("device_link")["refused"], before + 4)

    def test_a_new_request_replaces_the_waiting_socket(self):
        first = self.wait()
        second = self.wait(extra={"korvo-new-device-pubkey": "ABC"})
        self.assertEqual(first.closed(), (1000, "replaced by a new device request"))
        headers = dict(self.net.control("device_link")["headers"])
        self.assertEqual(headers["korvo-new-device-pubkey"], "ABC")
        self.assertEqual(headers["korvo-transaction-id"], "7")
        self.assertEqual(self.push(devicePayload=b"keys"), b"0")
        self.assertEqual(second.receive(), b"keys")

    def test_scripted_status(self):
        socket = self.wait()
        self.net.control("script", path="/pushNewDevice.php", reply={"code": 12}, count=1)
        self.assertEqual(self.push(devicePayload=b"keys"), b"12")
        self.assertEqual(self.push(devicePayload=b"keys"), b"0")
        self.assertEqual(socket.receive(), b"keys")
        self.assertIsNone(socket.receive(timeout=0.3))

    def test_user_hash_is_matched_without_regard_to_case(self):
        socket = self.wait(user_hash=self.user.uname.upper())
        self.assertEqual(self.push(devicePayload=base64.b64encode(b"keys").decode()), b"0")
        self.assertEqual(socket.receive(), b"keys")

    def test_a_named_key_is_announced_to_the_signed_in_devices(self):
        link = self.existing.link()
        link.log_on()
        later = self.user.new_device()          # registered, not signed in yet
        stranger = User(self.net).new_device()
        stranger.login()
        stranger_link = stranger.link()
        stranger_link.log_on()
        try:
            # Without a key (the QR road) nobody is told.
            plain = self.wait()
            self.assertEqual(self.net.control("device_link")["notices"], {self.user.uname.lower(): 0})
            plain.close()
            self.sockets.remove(plain)

            self.wait(user_hash=self.user.uname.upper(), extra={"korvo-new-device-pubkey": "ALTKEY"})
            notice = link.expect("device_add")
            self.assertEqual((notice.accept_message_backup, notice.new_device_pubkey), (True, "ALTKEY"))
            self.assertTrue(notice.HasField("hide_request"))
            self.assertFalse(notice.hide_request)
            self.assertEqual(self.net.control("device_link")["notices"], {self.user.uname.lower(): 1})
            with self.assertRaises(asyncio.TimeoutError):
                stranger_link.receive(timeout=0.3)

            # The login replies while it waits: only the device that was told.
            pending = {"device_sync": {"accept_message_backup": 1, "new_device_pubkey": "ALTKEY"}}
            self.assertEqual(self.existing.login().get("pending_actions"), pending)
            self.assertNotIn("pending_actions", later.login())
            self.assertNotIn("pending_actions", stranger.login())

            # Gone once the new device stops waiting.
            self.sockets.pop().close()
            for _ in range(50):
                if self.user.uname.lower() not in self.net.control("device_link")["waiting"]:
                    break
                time.sleep(0.02)
            self.assertNotIn("pending_actions", self.existing.login())
        finally:
            link.close()
            stranger_link.close()


if __name__ == "__main__":
    unittest.main()

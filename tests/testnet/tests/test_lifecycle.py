"""Stopping, restarting and running servers side by side, and TLS."""
import json
import shutil
import tempfile
import unittest
from pathlib import Path

from tnclient import User, download_time_us, own_server


class LifecycleTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="testnet-life-"))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_restart_keeps_users_and_backlog(self):
        with own_server(self.folder) as (net, process):
            user = User(net)
            device = user.new_device()
            sender = User(net).new_device()
            sender.login()
            link = sender.link()
            link.log_on()
            device.login()
            link.send_text([device], client_msn=1, body=b"kept")
            link.expect("send_confirmation")
            link.close()
        self.assertEqual(process.returncode, 0, "SIGTERM is a clean stop")
        self.assertTrue((self.folder / "data" / "state.json").exists())
        with own_server(self.folder) as (net, _):
            user.net = net
            self.assertIsInstance(device.login(), dict)
            _, check = user.check()
            self.assertNotIn("error", check)
            link = device.link()
            _, backlog = link.log_on()
            link.close()
            self.assertEqual([d.message_body for d in backlog], [b"kept"])

    def test_backlog_after_restart_keeps_the_confirmed_server_times(self):
        with own_server(self.folder) as (net, _):
            a_user = User(net)
            a, a2 = a_user.new_device(), a_user.new_device()
            b = User(net).new_device()
            for device in (a, a2, b):
                device.login()
            link = a.link()
            link.log_on()
            confirmed = link.burst(40, [b], outbox=[a2])
            link.close()
        stored = json.loads((self.folder / "data" / "state.json").read_text())["messages"]
        self.assertEqual({i: stored[i]["time_us"] for i in confirmed}, confirmed)
        with own_server(self.folder) as (net, _):
            for device in (a2, b):
                device.user.net = net
                device.login()
                link = device.link()
                _, backlog = link.log_on()
                link.close()
                self.assertEqual({d.message_id: download_time_us(d) for d in backlog}, confirmed)

    def test_two_servers_do_not_interfere(self):
        with own_server(self.folder / "one") as (one, _), own_server(self.folder / "two") as (two, _):
            self.assertNotEqual(one.port, two.port)
            device = User(one).new_device()
            self.assertIsInstance(device.login(), dict)
            device.user.net = two
            self.assertEqual(device.login(), 5, "the second server does not know the device")
            two.control("configure", settings={"network_id": "other"})
            device.user.net = one
            self.assertEqual(device.login()["env"]["network"], "testnet")
            self.assertEqual(two.control("state")["users"], [])

    def test_tls_serves_requests_and_switchboard(self):
        with own_server(self.folder, extra=["--tls"]) as (net, _):
            self.assertTrue(net.url.startswith("https://127.0.0.1:"))
            self.assertEqual(net.raw("GET", "/117/src/heartbeat.php"), (200, b"0"))
            device = User(net).new_device()
            self.assertIsInstance(device.login(), dict)
            link = device.link()
            logon, _ = link.log_on()
            link.close()
            self.assertTrue(logon.response)


if __name__ == "__main__":
    unittest.main()

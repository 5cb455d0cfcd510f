"""Read positions kept by the switchboard for a user's devices: relayed to
the devices on line, handed to a returning device in its log-on download."""
import time
import unittest

from tnclient import SB, User, fixture_net


def frames_to_sync_end(link):
    """Every frame after logon up to sync_end, by kind."""
    link.expect("logon")
    kinds = []
    while True:
        message = link.receive()
        assert message is not None, "link closed before sync_end"
        kind = message.WhichOneof("content")
        if kind == "sync_end":
            return kinds
        kinds.append((kind, getattr(message, kind)))


class ReadPositionsTest(unittest.TestCase):
    def setUp(self):
        self.net = fixture_net()
        self.user = User(self.net)
        self.a, self.a2 = self.user.new_device(), self.user.new_device()
        for device in (self.a, self.a2):
            device.login()
        self.links = []

    def tearDown(self):
        for link in self.links:
            link.close()

    def link(self, device):
        link = device.link()
        self.links.append(link)
        return link

    def report(self, link, unread, *groups):
        sync = SB()
        for vgroup_id, read_time, secs in groups:
            sync.device_sync.vgroup.add(vgroup_id=vgroup_id, read_time=read_time, secs=secs, micro_secs=5)
        sync.device_sync.unread_message_count = unread
        link.send(sync)

    def wait_kept(self, done):
        """The frames travel on the link, the control on its own connection."""
        deadline = time.monotonic() + 5
        while not done(self.net.control("read_positions", user=self.user.uname)):
            self.assertLess(time.monotonic(), deadline, "positions never kept")
            time.sleep(0.02)

    def test_state_sync_without_positions_is_empty(self):
        frames = frames_to_sync_end(self.link(self.a))
        self.assertEqual([kind for kind, _ in frames], ["device_sync"])
        self.assertEqual(len(frames[0][1].vgroup), 0)
        self.assertEqual(frames[0][1].unread_message_count, 0)

    def test_returning_device_gets_the_latest_positions_before_sync_end(self):
        a = self.link(self.a)
        a.log_on()
        self.report(a, 4, ("c1", 10, 100), ("c2", 20, 200))
        self.report(a, 3, ("c1", 11, 110))
        # A report of no conversation changes nothing kept.
        self.report(a, 9)
        self.wait_kept(lambda kept: len(kept["positions"]) == 2 and kept["positions"][0]["read_time"] == 11)
        frames = frames_to_sync_end(self.link(self.a2))
        self.assertEqual([kind for kind, _ in frames], ["device_sync"])
        sync = frames[0][1]
        self.assertEqual(sync.unread_message_count, 3)
        self.assertEqual([(g.vgroup_id, g.read_time, g.secs, g.micro_secs) for g in sync.vgroup],
                         [("c1", 11, 110, 5), ("c2", 20, 200, 5)])
        kept = self.net.control("read_positions", user=self.user.uname)
        self.assertEqual(kept["unread"], 3)
        self.assertEqual([p["vgroup_id"] for p in kept["positions"]], ["c1", "c2"])

    def test_state_sync_follows_the_backlog(self):
        other = User(self.net).new_device()
        other.login()
        a = self.link(self.a)
        a.log_on()
        self.report(a, 1, ("c1", 1, 1))
        self.wait_kept(lambda kept: len(kept["positions"]) == 1)
        sender = self.link(other)
        sender.log_on()
        sender.send_text([self.a2], client_msn=1)
        sender.expect("send_confirmation")
        kinds = [kind for kind, _ in frames_to_sync_end(self.link(self.a2))]
        self.assertEqual(kinds, ["download_message", "device_sync"])

    def test_unknown_user_is_refused(self):
        with self.assertRaises(AssertionError):
            self.net.control("read_positions", user="nobody")


if __name__ == "__main__":
    unittest.main()

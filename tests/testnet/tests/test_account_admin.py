"""Device suspension and guest-account termination against the shared server."""
import unittest

from tnclient import User, fixture_net

TOKENS = {"id_token": "id-1", "access_token": "access-1", "refresh_token": "refresh-1"}


def signed_in(user, path="/api/v1/register"):
    device = user.new_device(path)
    device.login()
    return device


class AccountAdminTest(unittest.TestCase):
    def setUp(self):
        self.net = fixture_net()

    def test_suspending_a_device_of_the_account_ends_its_session(self):
        user = User(self.net)
        first, second = signed_in(user), signed_in(user, "/registerUser.php")
        status, raw = first.request("/doSuspend.php", {"target_appid": second.appid}, raw_reply=True)
        self.assertEqual((status, raw), (200, b"0"))
        self.assertIn(second.appid, self.net.control("state")["suspended_devices"])
        self.assertEqual(second.request("/getNetworkConfig.php", raw_reply=True), (200, b"77"))
        # The suspending device stays signed in.
        self.assertEqual(first.request("/getNetworkConfig.php")[0], 200)

    def test_suspension_refuses_foreign_or_missing_targets(self):
        device, stranger = signed_in(User(self.net)), signed_in(User(self.net))
        for body, code in (({"target_appid": stranger.appid}, b"5"), ({"target_appid": "f" * 64}, b"5"),
                           ({}, b"9")):
            with self.subTest(body=body):
                self.assertEqual(device.request("/doSuspend.php", body, raw_reply=True), (200, code))
        self.assertEqual(stranger.request("/getNetworkConfig.php")[0], 200)

    def test_termination_needs_all_three_tokens_and_ends_every_session(self):
        user = User(self.net)
        device, other = signed_in(user), signed_in(user, "/registerUser.php")
        for missing in TOKENS:
            with self.subTest(missing=missing):
                body = {k: v for k, v in TOKENS.items() if k != missing}
                self.assertEqual(device.request("/doKill.php", body, raw_reply=True), (200, b"9"))
        self.assertEqual(device.request("/doKill.php", TOKENS, raw_reply=True), (200, b"0"))
        self.assertIn(user.uname, self.net.control("state")["terminated_accounts"])
        for each in (device, other):
            self.assertEqual(each.request("/getNetworkConfig.php", raw_reply=True), (200, b"77"))


if __name__ == "__main__":
    unittest.main()

"""The network configuration at sign-in, against the test network: the login
asks for the configuration the server names, and an enterprise reply that
lists hosts but no certificates falls back to a default configuration while
the sign-in goes on to STARTED."""
import shutil
import tempfile
import unittest
from pathlib import Path

import test_headless_signin as signin
from test_headless_signin import MAKER, PROGRAM, Run
from tnclient import KEY_DIR, User, fixture_net


class HeadlessNetworkConfigTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not MAKER:
            raise unittest.SkipTest("KORVO_PROGRAM and KORVO_ACCOUNT_MAKER are set by CTest")
        cls.net = fixture_net()
        cls.folder = Path(tempfile.mkdtemp(prefix="testnet-netconfig-"))
        cls.user = User(cls.net)
        signin.make_account(cls.net, cls.user)

    @classmethod
    def tearDownClass(cls):
        cls.net.control("configure", settings={"login_receipt": {}, "network_config": {
            "certificatePinningEnabled": False, "hosts": [], "certificates": [], "voiceVideoHosts": []}})
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_reply_without_certificates_takes_the_default(self):
        signin.HeadlessSignInTest.seed_server_keys(self)
        # The login names a configuration the device does not have yet.
        self.net.control("configure", settings={
            "login_receipt": {"security_group_id": "group-7", "network_config_modified": 5},
            "network_config": {"certificatePinningEnabled": False, "hosts": [self.net.origin],
                               "certificates": [], "voiceVideoHosts": []}})
        self.net.control("reset_counts")
        run = Run(self.folder, self.net.origin)
        run.wait_for("state INITIALIZED", 60)
        run.send(f"signin {self.user.name}")
        run.wait_for("password?")
        run.send(self.user.password)
        reached = run.wait_for_any(["state STARTED", "state LOGIN_FAILED"], 60)
        log = run.quit()
        self.assertEqual(reached, "state STARTED", log[-3000:])
        counts = self.net.control("counts")["requests"]
        self.assertEqual(counts.get("/getNetworkConfig.php"), 1, counts)
        self.assertIn("GET NETWORK CONFIG: Apply new configuration.", log)
        self.assertIn("NETWORK CONFIG UPDATE: Invalid network configuration from PUSH", log)
        # The hosts of an unusable reply were not taken.
        servers = list((self.folder / "data").glob("*/*/servers"))
        if servers:
            self.assertNotIn(self.net.origin.split("//")[-1], servers[0].read_text())


if __name__ == "__main__":
    unittest.main()

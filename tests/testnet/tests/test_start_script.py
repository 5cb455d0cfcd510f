"""The start and stop scripts on a copy of the tree as a fresh clone has it."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from tnclient import TESTNET, Net, User

ROOT = TESTNET.parents[1]


class StartScriptTest(unittest.TestCase):
    def test_start_prints_url_and_stop_keeps_data(self):
        with tempfile.TemporaryDirectory() as clone:
            clone = Path(clone)
            for part in ("proto", "scripts", "tests/testnet"):
                shutil.copytree(ROOT / part, clone / part,
                                ignore=shutil.ignore_patterns("__pycache__", "build*"))
            env = {k: v for k, v in os.environ.items() if not k.startswith("KORVO_")}
            started = subprocess.run([str(clone / "tests/testnet/start.sh")], env=env,
                                     capture_output=True, text=True, timeout=90)
            self.assertEqual(started.returncode, 0, started.stderr)
            url = started.stdout.strip().splitlines()[-1]
            data = clone / "build/testnet/data"
            try:
                net = Net(url, clone / "build/testnet/keys")
                self.assertTrue(url.startswith("http://127.0.0.1:"))
                self.assertEqual(net.raw("GET", "/117/src/heartbeat.php"), (200, b"0"))
                User(net).new_device()
                again = subprocess.run([str(clone / "tests/testnet/start.sh")], env=env,
                                       capture_output=True, text=True, timeout=30)
                self.assertEqual(again.stdout.strip(), url, "a running server is reused")
                self.assertTrue((clone / "build/testnet/keys/server_key_3.pub.pem").exists())
            finally:
                stopped = subprocess.run([str(clone / "tests/testnet/stop.sh")], env=env,
                                         capture_output=True, text=True, timeout=30)
            self.assertEqual(stopped.returncode, 0, stopped.stderr)
            self.assertIn("stopped", stopped.stderr)
            self.assertTrue((data / "state.json").exists())
            self.assertFalse((data / "url").exists())


if __name__ == "__main__":
    unittest.main()

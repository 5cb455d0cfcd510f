"""The headless client with the real Secret Service: it signs a user in with
"remember" on, quits, and on the next start signs in alone from the cached
keys. The keys that unwrap those caches live in the keyring, and nothing in
the data folder holds the password, the session keys or the switchboard
token in the clear (raw, hex or Base64).

Runs inside with_secret_service.sh (a private session bus with an unlocked
keyring), which exits 77 when no Secret Service can start, and against a
server of its own, whose state file tells the secrets the client was given."""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from test_headless_signin import MAKER, PROGRAM, Run, make_account, seed_server_keys
from tnclient import User, own_server

SKIP = 77


# What the client keeps in the keyring: the random keys that open the cached
# session and database keys (never in a file while the keychain works), and
# those sealed caches (also mirrored, sealed, to files).
CIPHER_KEYS = ("session.cacheKey", "dbkey.randomKey")
SEALED_CACHES = ("session.encLocalData", "dbkey.encData")
CIPHER_KEY_FILES = ("skc.kor", "dkc.kor")


def keyring_secret(service: str, name: str) -> bytes:
    """The bytes the client stored under `name`, or b"" when none."""
    found = subprocess.run(["secret-tool", "lookup", "server", service, "user", name],
                           capture_output=True, text=True, timeout=30)
    # Binary secrets are kept as Base64 text.
    return base64.b64decode(found.stdout.strip()) if found.returncode == 0 and found.stdout.strip() else b""


def forms(secret: bytes):
    """The clear forms a key could be written in."""
    yield secret
    yield secret.hex().encode()
    yield secret.hex().upper().encode()
    yield base64.b64encode(secret)
    yield base64.b64encode(secret).rstrip(b"=")
    yield base64.urlsafe_b64encode(secret).rstrip(b"=")


class KeychainRestartTest(unittest.TestCase):
    def setUp(self):
        if not PROGRAM or not MAKER:
            self.skipTest("KORVO_PROGRAM and KORVO_ACCOUNT_MAKER are set by CTest")
        self.folder = Path(tempfile.mkdtemp(prefix="testnet-keychain-"))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def device_secrets(self, server_data: Path, before):
        """The session key, refresh key and switchboard token the server
        handed to the devices registered since `before`."""
        time.sleep(0.5)  # the server writes its state at most every 100 ms
        state = json.loads((server_data / "state.json").read_text())
        secrets = {}
        for appid, device in state["devices"].items():
            if appid in before:
                continue
            for name in ("session_key", "refresh_key"):
                if device.get(name):
                    raw = base64.b64decode(device[name])
                    secrets[f"{name} of {appid[:8]}"] = raw
                    secrets[f"{name} core of {appid[:8]}"] = raw[1:33]
            if device.get("switchboard_token"):
                secrets[f"switchboard token of {appid[:8]}"] = device["switchboard_token"].encode()
        return secrets

    def assert_nothing_in_the_clear(self, secrets):
        data = self.folder / "data"
        files = [p for p in data.rglob("*") if p.is_file()]
        self.assertTrue(files)
        for path in files:
            content = path.read_bytes()
            for name, secret in secrets.items():
                if len(secret) < 8:
                    continue
                for form in forms(secret):
                    self.assertNotIn(form, content, f"{name} in {path.relative_to(data)}")

    def test_restart_signs_in_from_the_keyring(self):
        server_data = self.folder / "server"
        with own_server(data=server_data) as (net, _process):
            user = User(net)
            make_account(net, user)
            seed_server_keys(self.folder, net.origin, keychain=True)
            before = set(json.loads((server_data / "data" / "state.json").read_text())["devices"])

            first = Run(self.folder, net.origin, keychain=True)
            first.wait_for("state INITIALIZED", 60)
            first.send(f"signin {user.name} remember")
            first.wait_for("password?")
            first.send(user.password)
            self.assertEqual(first.wait_for_any(["state STARTED", "state LOGIN_FAILED"], 90), "state STARTED",
                             first.log()[-3000:])
            first_log = first.quit()
            self.assertIn("Initialized KorvoKeyStorageManager", first_log)
            service = re.search(r"keychain service: (\S+)", first_log).group(1)
            secrets = self.device_secrets(server_data / "data", before)
            self.assertTrue(any(k.startswith("session_key") for k in secrets), secrets.keys())

            # The keys that open the caches are in the keyring, not in files.
            for name in CIPHER_KEYS + SEALED_CACHES:
                secret = keyring_secret(service, name)
                self.assertGreaterEqual(len(secret), 16, f"{name} in the keyring of {service}")
                if name in CIPHER_KEYS:
                    secrets[f"keyring item {name}"] = secret
            for name in CIPHER_KEY_FILES:
                self.assertFalse(list((self.folder / "data").rglob(name)), name)

            # Started again, it signs in alone: no password asked, no registration.
            net.control("reset_counts")
            second = Run(self.folder, net.origin, keychain=True)
            self.assertEqual(second.wait_for_any(["state STARTED", "password?", "state LOGIN_FAILED"], 90),
                             "state STARTED", second.log()[-3000:])
            self.assertEqual(second.states()[:4], ["INITIALIZED", "LOGIN_STARTED", "LOGIN_COMPLETE", "STARTED"])
            counts = net.control("counts")["requests"]
            self.assertNotIn("/api/v1/register", counts)
            self.assertEqual(counts.get("/doLogin.php"), 1, counts)
            second_log = second.quit()
            self.assertIn("autoLogin()", second_log)
            self.assertNotIn("Session Data Unavailable", second_log)
            secrets.update(self.device_secrets(server_data / "data", before))

        secrets["password"] = user.password.encode()
        self.assert_nothing_in_the_clear(secrets)
        for text in (first_log, second_log):
            self.assertNotIn(user.password, text)


if __name__ == "__main__":
    if os.environ.get("KORVO_SECRET_SERVICE") != "1":
        print("SKIP: needs the private Secret Service of with_secret_service.sh")
        sys.exit(SKIP)
    unittest.main()

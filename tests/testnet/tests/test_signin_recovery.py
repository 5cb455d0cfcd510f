"""The headless client's sign-in when things go wrong on an existing data
location: a wrong password is refused and leaves the local data as it was
(the right password then signs in), and a client killed during the sign-in or
during the first download comes back on the next start with its database."""
import hashlib
import os
import shutil
import signal
import tempfile
import time
import unittest
from pathlib import Path

import test_headless_signin as signin
from tnclient import KEY_DIR, User, fixture_net

WRONG_PASSWORD = "not-the-password-9"
# The key store's files when the system keychain is off: a successful login
# caches its keys there afresh.
KEY_CACHE = ("dkc.kor", "dkd.kor", "skc.kor", "skd.kor")
BENCHMARKS = ("PreLogin", "PostLogin", "PostDatabase", "Switchboard Sync", "Gross Startup")


def account_files(data: Path):
    """Digest of every file that holds the account: the database, the key
    file and the device salt. Logs and settings may change."""
    found = {}
    for path in sorted(data.rglob("*")):
        if path.is_file() and (path.name.endswith(".kor") or path.name.startswith("korvo_db")
                               or "dbkey" in path.name):
            found[str(path.relative_to(data))] = hashlib.sha256(path.read_bytes()).hexdigest()
    return found


class SignInRecoveryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not signin.PROGRAM or not signin.MAKER:
            raise unittest.SkipTest("KORVO_PROGRAM and KORVO_ACCOUNT_MAKER are set by CTest")
        cls.net = fixture_net()

    maxDiff = None

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="testnet-recovery-"))
        self.user = User(self.net)
        signin.make_account(self.net, self.user)
        self.runs = []
        self.seed_server_keys()

    def tearDown(self):
        for run in self.runs:
            if run.process.poll() is None:
                run.process.kill()
                run.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self):
        run = signin.Run(self.folder, self.net.origin)
        self.runs.append(run)
        return run

    def seed_server_keys(self):
        """The enterprise client trusts only the server keys of its
        bootstrap store; they go there as a deployment puts them."""
        prepare = self.start()
        prepare.wait_for("state INITIALIZED", 60)
        prepare.quit()
        found = list((self.folder / "data").glob("*/*/settings"))
        self.assertEqual(len(found), 1, found)
        pem = (KEY_DIR / "server_key_1.pub.pem").read_text().strip() + "\n"
        (found[0].parent / "bootstrap").write_text('[General]\nkeys="' + pem.replace("\n", "\\n") + '"\n')

    def enable_auto_login(self):
        settings = list((self.folder / "data").glob("*/*/settings"))[0]
        text = settings.read_text()
        if "autologin=" not in text:
            settings.write_text(text.replace("[General]\n", "[General]\nautologin=true\n", 1))

    def sign_in(self, run, password, remember=True):
        run.send(f"signin {self.user.name}" + (" remember" if remember else ""))
        run.wait_for("password?")
        run.send(password)

    def kill(self, run):
        run.process.send_signal(signal.SIGKILL)
        run.process.wait(timeout=30)
        return run.quit()

    def counts(self):
        return self.net.control("counts")["requests"]

    def assert_clean_logs(self, logs):
        """No password in any log, and the server's fallback key is the one
        this device uploaded."""
        for text in logs:
            self.assertNotIn(self.user.password, text)
            self.assertNotIn(WRONG_PASSWORD, text)
            self.assertNotIn("SERVER SUBMITTED FALLBACK KEY", text)

    def registered_device(self, remember):
        """First run: registers this device and reaches STARTED."""
        run = self.start()
        run.wait_for("state INITIALIZED", 60)
        self.sign_in(run, self.user.password, remember)
        run.wait_for("registration ok", 90)
        run.wait_for("state STARTED", 90)
        return run

    def test_wrong_password_keeps_the_data(self):
        # Not remembered: the next start waits for the user.
        log_first = self.registered_device(remember=False).quit()
        before = account_files(self.folder / "data")
        self.assertTrue(any(name.endswith("korvo_db.sqlite") for name in before), before)

        self.net.control("reset_counts")
        second = self.start()
        second.wait_for("state INITIALIZED", 60)
        self.sign_in(second, WRONG_PASSWORD)
        second.wait_for("state LOGIN_FAILED", 90)
        # Refused: nothing of the account on disk changed, nothing registered.
        self.assertEqual(account_files(self.folder / "data"), before)
        self.assertNotIn("/api/v1/register", self.counts())
        self.assertNotIn("STARTED", second.states())

        # The right password then signs in on the same data.
        self.sign_in(second, self.user.password)
        second.wait_for("state STARTED", 90)
        self.assertNotIn("/api/v1/register", self.counts())
        log_second = second.quit()
        # The same password keeps the same keys: the key file and the device
        # salt are as the registration left them.
        keys = {name: digest for name, digest in before.items()
                if "korvo_db" not in name and Path(name).name not in KEY_CACHE}
        self.assertTrue(keys, before)
        after = account_files(self.folder / "data")
        self.assertEqual({name: after.get(name) for name in keys}, keys)
        self.assert_clean_logs([log_first, log_second])

    def test_killed_during_sign_in(self):
        """SIGKILL once the login after registration started: the next start
        finds the database and signs in without registering again."""
        run = self.start()
        run.wait_for("state INITIALIZED", 60)
        self.sign_in(run, self.user.password)
        run.wait_for("registration ok", 90)
        run.wait_for("state LOGIN_STARTED", 30)
        log_killed = self.kill(run)
        kept = account_files(self.folder / "data")
        self.assertTrue(any(name.endswith("korvo_db.sqlite") for name in kept), kept)

        self.enable_auto_login()
        self.net.control("reset_counts")
        again = self.start()
        reached = again.wait_for_any(["state STARTED", "messagebox Session Data Unavailable"], 90)
        print("restart after a kill during the sign-in:", reached)
        if reached != "state STARTED":
            # No keys were cached before the kill: the password opens the
            # same database.
            again.wait_for("state INITIALIZED", 30)
            self.sign_in(again, self.user.password)
            again.wait_for("state STARTED", 90)
        self.assertNotIn("/api/v1/register", self.counts())
        log_again = again.quit()
        self.assert_clean_logs([log_killed, log_again])

    def test_killed_during_first_download(self):
        """SIGKILL while the first download runs: the keys cached by the
        login let the next start sign in on its own."""
        run = self.start()
        run.wait_for("state INITIALIZED", 60)
        self.sign_in(run, self.user.password)
        run.wait_for("registration ok", 90)
        run.wait_for("state LOGIN_COMPLETE", 90)
        log_killed = self.kill(run)

        self.enable_auto_login()
        self.net.control("reset_counts")
        again = self.start()
        again.wait_for("state STARTED", 90)
        self.assertEqual(again.states()[:4], ["INITIALIZED", "LOGIN_STARTED", "LOGIN_COMPLETE", "STARTED"])
        counts = self.counts()
        self.assertNotIn("/api/v1/register", counts)
        self.assertEqual(counts.get("/doLogin.php"), 1, counts)
        log_again = again.quit()
        self.assertIn("autoLogin()", log_again)
        # The start-up figures of an automatic login, one line each.
        for name in BENCHMARKS:
            lines = [line for line in log_again.splitlines()
                     if line.startswith(f"RUNTIME: Benchmark Load Time ({name})")]
            self.assertEqual(len(lines), 1, (name, lines))
            print(lines[0])
        self.assert_clean_logs([log_killed, log_again])


if __name__ == "__main__":
    unittest.main()

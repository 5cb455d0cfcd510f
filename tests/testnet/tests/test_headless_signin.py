"""The headless client signs a user in on a fresh data location: it registers
this device (31, 30, 29), creates the encrypted account database, logs in and
reaches STARTED with the switchboard logged on. Started again, it signs in on
its own from the cached keys."""
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

from tnclient import KEY_DIR, User, fixture_net

PROGRAM = os.environ.get("KORVO_PROGRAM", "")
MAKER = os.environ.get("KORVO_ACCOUNT_MAKER", "")
REGISTRATION = ["/registerUserCheck.php", "/api/v1/register"]
SQLITE_HEADER = b"SQLite format 3\x00"


class Run:
    """One run of the program, fed line by line; its events are collected."""

    def __init__(self, folder: Path, url: str, keychain: bool = False):
        """Without `keychain` the client keeps its keys in files and sees no
        session bus; with it, it uses the Secret Service of the bus it was
        given (the caller's private one)."""
        env = dict(os.environ, HOME=str(folder / "home"), XDG_CONFIG_HOME=str(folder / "home/.config"),
                   XDG_DATA_HOME=str(folder / "home/.local/share"), QT_QPA_PLATFORM="offscreen",
                   QT_FORCE_STDERR_LOGGING="1")
        if not keychain:
            env["XDG_RUNTIME_DIR"] = str(folder / "home")
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("DISPLAY", None)
        (folder / "home").mkdir(parents=True, exist_ok=True)
        (folder / "data").mkdir(parents=True, exist_ok=True)
        self.stderr_file = open(folder / f"stderr-{time.monotonic_ns()}.log", "w+")
        self.process = subprocess.Popen(
            [PROGRAM, "-datalocation", str(folder / "data"), "-baseURL", url]
            + ([] if keychain else ["-disablekeychain"]) + ["-clientType", "korvoEnterprise"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr_file, env=env, text=True)
        self.events = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            if line.startswith("EVENT "):
                with self.lock:
                    self.events.append(line[6:].strip())

    def send(self, line: str):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def wait_for(self, event: str, timeout=45.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if event in self.events:
                    return
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError(f"no '{event}' in {self.events}; log tail: {self.log()[-3000:]}")

    def wait_for_any(self, events, timeout=45.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                for event in events:
                    if event in self.events:
                        return event
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError(f"none of {events} in {self.events}")

    def states(self):
        with self.lock:
            return [e.split()[1] for e in self.events if e.startswith("state ")]

    def log(self):
        self.stderr_file.flush()
        self.stderr_file.seek(0)
        return self.stderr_file.read()

    def quit(self):
        try:
            self.send("quit")
        except BrokenPipeError:
            pass
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(timeout=5)
        text = self.log()
        for stream in (self.process.stdin, self.process.stdout, self.stderr_file):
            try:
                stream.close()
            except (BrokenPipeError, OSError):
                pass
        return text


def make_account(net, user):
    """Makes the user's account at the server, as a first device elsewhere
    would: the account maker registers it with the password on stdin."""
    made = subprocess.run([MAKER, net.origin, user.name, str(KEY_DIR / "server_key_1.pub.pem")],
                          input=user.password + "\n", capture_output=True, text=True, timeout=120)
    if made.returncode != 0:
        raise AssertionError(f"account not made ({made.returncode}): {made.stderr[-2000:]}")


def make_users(net, count: int):
    """That many new users, each with its account made at the server."""
    users = [User(net) for _ in range(count)]
    for user in users:
        make_account(net, user)
    return users


def seed_server_keys(folder: Path, url: str, keychain: bool = False):
    """An enterprise client trusts only the server keys of its bootstrap
    store; the test network's go there as a deployment would put them."""
    prepare = Run(folder, url, keychain)
    prepare.wait_for("state INITIALIZED", 60)
    prepare.quit()
    found = list((folder / "data").glob("*/*/settings"))
    if len(found) != 1:
        raise AssertionError(f"one settings file expected: {found}")
    pem = (KEY_DIR / "server_key_1.pub.pem").read_text().strip() + "\n"
    (found[0].parent / "bootstrap").write_text("[General]\nkeys=\"" + pem.replace("\n", "\\n") + "\"\n")


class HeadlessSignInTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not MAKER:
            raise unittest.SkipTest("KORVO_PROGRAM and KORVO_ACCOUNT_MAKER are set by CTest")
        cls.net = fixture_net()
        cls.folder = Path(tempfile.mkdtemp(prefix="testnet-signin-"))
        # The account exists, made by a first device elsewhere.
        cls.user = User(cls.net)
        make_account(cls.net, cls.user)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def connected(self):
        """Registered devices on the switchboard that were not there before
        the client started."""
        state = self.net.control("state")
        return [a for a in state["connected"] if a in state["devices"] and a not in self.before]

    def counts(self):
        return self.net.control("counts")["requests"]

    def seed_server_keys(self):
        seed_server_keys(self.folder, self.net.origin)

    def assert_registered_in_order(self, log):
        """31 (salt), 30 (check), 29 (register), in that order, and the
        encrypted account database on disk."""
        lines = log.splitlines()
        steps = []
        for prefix in ("REGISTER CHECK GET SALT:", "REGISTER CHECK:", "REGISTER USER:"):
            found = [i for i, line in enumerate(lines) if line.startswith(prefix)]
            self.assertTrue(found, prefix)
            steps.append(found[0])
        self.assertEqual(steps, sorted(steps), "salt, check, register")
        found = list((self.folder / "data").rglob("korvo_db.sqlite"))
        self.assertEqual(len(found), 1, found)
        self.assertNotEqual(found[0].read_bytes()[:16], SQLITE_HEADER)

    def test_sign_in_then_auto_login(self):
        self.seed_server_keys()
        self.net.control("reset_counts")
        self.before = set(self.net.control("state")["connected"])
        first = Run(self.folder, self.net.origin)
        first.wait_for("state INITIALIZED", 60)
        first.send(f"signin {self.user.name} remember")
        first.wait_for("password?")
        first.send(self.user.password)
        first.wait_for("registration ok")
        if first.wait_for_any(["state STARTED", "state LOGIN_FAILED"]) == "state LOGIN_FAILED":
            log = first.quit()
            self.assert_registered_in_order(log)
            self.fail("the login after registration failed: " + log[-3000:])
        deadline = time.monotonic() + 30
        while not self.connected() and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertTrue(self.connected(), "the switchboard logged on")
        counts = self.counts()
        # Salt and check go to the same path; the register follows them.
        self.assertEqual(counts.get("/registerUserCheck.php"), 2, counts)
        self.assertEqual(counts.get("/api/v1/register"), 1, counts)
        self.assertEqual(counts.get("/doLogin.php"), 1, counts)
        self.assertEqual(first.states()[:4], ["INITIALIZED", "LOGIN_STARTED", "LOGIN_COMPLETE", "STARTED"])
        first_log = first.quit()
        self.assert_registered_in_order(first_log)


        # Automatic login is the user's choice, made in the settings.
        settings = list((self.folder / "data").glob("*/*/settings"))[0]
        text = settings.read_text()
        self.assertIn("[General]\n", text)
        settings.write_text(text.replace("[General]\n", "[General]\nautologin=true\n", 1))
        self.net.control("reset_counts")
        self.before = set(self.net.control("state")["connected"])
        second = Run(self.folder, self.net.origin)
        second.wait_for("state STARTED")
        deadline = time.monotonic() + 30
        while not self.connected() and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertTrue(self.connected(), "the switchboard logged on again")
        self.assertEqual(second.states()[:4], ["INITIALIZED", "LOGIN_STARTED", "LOGIN_COMPLETE", "STARTED"])
        counts = self.counts()
        self.assertNotIn("/api/v1/register", counts)
        self.assertEqual(counts.get("/doLogin.php"), 1, counts)
        second_log = second.quit()
        for text in (first_log, second_log):
            self.assertNotIn(self.user.password, text)
        self.assertIn("autoLogin()", second_log)


if __name__ == "__main__":
    unittest.main()

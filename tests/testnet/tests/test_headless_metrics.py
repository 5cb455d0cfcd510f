"""The headless client against the shared server: what its `metrics` line
reports after a key-storage read and a failed sign-in (on a fresh data
location: a refused registration), read back with
Python's protobuf from the client's own schema files."""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

from tnclient import User, fixture_net

PROGRAM = os.environ.get("KORVO_PROGRAM", "")
RECORDS = os.environ.get("KORVO_METRICS_RECORDS", "")
sys.path.insert(0, RECORDS)

import KeyStorageEvent_pb2 as key_storage  # noqa: E402  (generated at build time)
import KorvoClientMetricsEvents_pb2 as metrics  # noqa: E402

KEY_STORAGE = 123
LOGIN = 101


class Client:
    """One run of the program on a data folder of its own."""

    def __init__(self, folder: Path, url: str):
        self.folder = folder
        self.url = url
        self.env = dict(os.environ, HOME=str(folder / "home"), XDG_CONFIG_HOME=str(folder / "home/.config"),
                        XDG_DATA_HOME=str(folder / "home/.local/share"), XDG_RUNTIME_DIR=str(folder / "home"),
                        QT_QPA_PLATFORM="offscreen", QT_FORCE_STDERR_LOGGING="1")
        # No session bus: the keychain answers at once with an error and the
        # file store serves, as on a machine without a keyring.
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env.pop("DISPLAY", None)
        (folder / "home").mkdir(parents=True, exist_ok=True)
        (folder / "data").mkdir(parents=True, exist_ok=True)

    def run(self, lines):
        """Standard output and error of one run fed `lines`, then quit."""
        done = subprocess.run([PROGRAM, "-datalocation", str(self.folder / "data"), "-baseURL", self.url],
                              input="".join(line + "\n" for line in lines + ["quit"]), env=self.env,
                              capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError(f"exit {done.returncode}: {done.stderr[-2000:]}")
        return done.stdout, done.stderr

    def run_waiting(self, lines, wait_for, then):
        """Feeds `lines`, waits until an output line starts with `wait_for`,
        then feeds `then` and quit: standard output and error."""
        process = subprocess.Popen([PROGRAM, "-datalocation", str(self.folder / "data"), "-baseURL", self.url],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=self.env, text=True)
        process.stdin.write("".join(line + "\n" for line in lines))
        process.stdin.flush()
        seen = []
        timer = threading.Timer(120, process.kill)
        timer.start()
        try:
            for line in process.stdout:
                seen.append(line)
                if line.startswith(wait_for):
                    break
            process.stdin.write("".join(line + "\n" for line in then + ["quit"]))
            process.stdin.flush()
            rest, stderr = process.communicate(timeout=120)
        finally:
            timer.cancel()
        if process.returncode != 0:
            raise AssertionError(f"exit {process.returncode}: {stderr[-2000:]}")
        return "".join(seen) + rest, stderr

    def settings_file(self) -> Path:
        found = list((self.folder / "data").glob("*/*/settings"))
        if len(found) != 1:
            raise AssertionError(f"one main settings file expected, found {found}")
        return found[0]


def reported(stdout: str):
    """The events of the last `metrics` answer: (kind, parsed event) pairs."""
    events, answer = [], []
    for line in stdout.splitlines():
        words = line.split()
        if words[:2] == ["EVENT", "metric"]:
            event = metrics.KorvoClientMetricsEvents.MetricsEvent()
            event.ParseFromString(bytes.fromhex(words[3]))
            answer.append((int(words[2]), event))
        elif words[:2] == ["EVENT", "metrics-end"]:
            if int(words[2]) != len(answer):
                raise AssertionError(f"metrics-end says {words[2]}, {len(answer)} listed")
            events, answer = answer, []
    return events


class HeadlessMetricsTest(unittest.TestCase):
    """One returning user with auto-login on starts the client, which reads
    the remembered password from the key store; a sign-in with a wrong
    password follows. `metrics` is asked before and after."""

    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not RECORDS:
            raise unittest.SkipTest("KORVO_PROGRAM and KORVO_METRICS_RECORDS are set by CTest")
        net = fixture_net()
        cls.folder = Path(tempfile.mkdtemp(prefix="testnet-metrics-"))
        client = Client(cls.folder, net.url)
        client.run([])  # makes the settings
        settings = client.settings_file()
        text = settings.read_text()
        if "[General]\n" not in text:
            raise AssertionError(text)
        settings.write_text(text.replace("[General]\n", "[General]\nautologin=true\n", 1))
        cls.user = User(net)
        cls.user.new_device()
        cls.stdout, cls.stderr = client.run_waiting(["metrics", f"signin {cls.user.name}", "not the password"],
                                                    "EVENT registration", ["metrics"])
        cls.events = reported(cls.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_every_event_is_well_formed(self):
        self.assertTrue(self.events, self.stdout)
        for kind, event in self.events:
            chosen = event.WhichOneof("event")
            self.assertEqual(kind, event.DESCRIPTOR.fields_by_name[chosen].number, "kind is the field number")
            self.assertGreaterEqual(event.eventId, 1)
            self.assertEqual(event.priority, event.PRIORITY_INFO)
            self.assertEqual(event.eventTimestamp % 60000, 0)
            self.assertFalse(event.isLoggedIn)
        # Nothing the user typed reaches the log or the events.
        self.assertNotIn("not the password", self.stdout + self.stderr)
        self.assertNotIn(self.user.name, self.stderr)

    def test_key_storage_read_is_event_123(self):
        reads = [e.keyStorage for k, e in self.events if k == KEY_STORAGE
                 and e.keyStorage.eventType == key_storage.KeyStorageEvent.KEY_STORAGE_READ]
        self.assertEqual(len(reads), 1, self.stdout)
        read = reads[0]
        self.assertEqual(read.attributes.storageKey, "korvoRememberedPassword")
        self.assertFalse(read.attributes.overallSuccess, "nothing was remembered")
        self.assertTrue(read.metrics.legacyAttempted)
        self.assertEqual(read.metrics.servedFrom, key_storage.KeyStorageEvent.KEY_STORAGE_BACKEND_SOURCE_NONE)

    def test_failed_sign_in_is_event_101(self):
        # A device without an account database registers first; the refused
        # registration is the failed sign-in.
        self.assertIn("EVENT registration failed", self.stdout)
        logins = [e.login for k, e in self.events if k == LOGIN]
        self.assertEqual(len(logins), 1, self.stdout)
        self.assertEqual(logins[0].eventType, metrics.KorvoClientMetricsEvents.LoginEvent.LOGIN_FAILURE)
        self.assertEqual(logins[0].attributes.endpoint, "doLogin")


if __name__ == "__main__":
    unittest.main()

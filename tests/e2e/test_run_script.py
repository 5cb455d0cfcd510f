#!/usr/bin/python3
"""./run.sh with the program already built: it starts the test network and
the client against it, and the server is gone once the client ends, after a
quit and after Ctrl-C alike; a second run starts clean."""
import os
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = os.environ.get("KORVO_BUILD_DIR", "")


def alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie of a finished server is gone for every purpose here.
    try:
        return Path(f"/proc/{pid}/stat").read_text().split()[2] != "Z"
    except OSError:
        return False


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        if not BUILD:
            self.skipTest("KORVO_BUILD_DIR is set by CTest")
        self.folder = tempfile.TemporaryDirectory(prefix="korvo-run-")
        self.addCleanup(self.folder.cleanup)
        folder = Path(self.folder.name)
        home = folder / "home"
        home.mkdir()
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("KORVO_", "DBUS_", "DISPLAY"))}
        self.env.update(KORVO_BUILD_DIR=BUILD, KORVO_RUN_DIR=str(folder / "run"), KORVO_RUN_NO_BUILD="1",
                        HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), XDG_RUNTIME_DIR=str(home),
                        QT_QPA_PLATFORM="offscreen")
        self.pid_file = folder / "run/testnet/server.pid"

    def start(self):
        """run.sh in a process group of its own, as a terminal runs it; returns
        it and its server's pid once the client is up."""
        process = subprocess.Popen([str(ROOT / "run.sh")], cwd=str(ROOT), env=self.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   start_new_session=True)
        self.addCleanup(self.reap, process)
        for line in process.stdout:
            if line.startswith("EVENT state INITIALIZED"):
                break
        else:
            self.fail("the client did not start: " + process.stderr.read()[-2000:])
        self.assertTrue(self.pid_file.exists(), "the server's pid file")
        pid = int(self.pid_file.read_text())
        self.assertTrue(alive(pid), "the server runs beside the client")
        return process, pid

    @staticmethod
    def reap(process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            try:
                stream.close()
            except OSError:
                pass

    def assert_server_gone(self, pid: int):
        deadline = time.monotonic() + 10
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(alive(pid), "the test network stopped with the client")
        self.assertFalse(self.pid_file.exists(), "its pid file is removed")

    def test_quit_stops_the_server_and_a_second_run_starts_clean(self):
        first, pid = self.start()
        first.stdin.write("quit\n")
        first.stdin.flush()
        self.assertEqual(first.wait(timeout=60), 0, first.stderr.read()[-2000:])
        self.assert_server_gone(pid)

        second, second_pid = self.start()
        self.assertNotEqual(second_pid, pid)
        second.stdin.close()  # the end of input quits as well
        self.assertEqual(second.wait(timeout=60), 0)
        self.assert_server_gone(second_pid)

    def test_ctrl_c_stops_the_server(self):
        process, pid = self.start()
        # A terminal's Ctrl-C reaches the whole foreground group.
        os.killpg(process.pid, signal.SIGINT)
        process.wait(timeout=60)
        self.assertNotEqual(process.returncode, 0)
        self.assert_server_gone(pid)

    def test_client_ending_at_start_stops_the_server(self):
        # A value the client refuses ends it before its first window.
        self.env["KORVO_RUN_DIR"] = str(Path(self.folder.name) / "failing")
        process = subprocess.run([str(ROOT / "run.sh"), "-clientType", "none"], cwd=str(ROOT),
                                 env=self.env, input="", capture_output=True, text=True, timeout=60)
        pid_file = Path(self.folder.name) / "failing/testnet/server.pid"
        self.assertFalse(pid_file.exists(), process.stderr[-2000:])
        self.assertIn("Invalid client type", process.stderr)
        self.assertIn("testnet: stopped", process.stderr)


if __name__ == "__main__":
    unittest.main()

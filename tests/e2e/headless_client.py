"""One headless client process driven over its line protocol, and the local
test network server it talks to."""
import base64
import http.client
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import threading
import time
from pathlib import Path
from urllib.parse import urlsplit

PROGRAM = os.environ.get("KORVO_PROGRAM", "")
TESTNET = Path(__file__).resolve().parents[1] / "testnet"
# First lines of a sanitizer's report on standard error.
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: ")
KEY_DIR = Path(os.environ.get("KORVO_TESTNET_KEYS", TESTNET / "build-keys"))


class Failure(Exception):
    """A check that did not hold: what was expected and what was seen."""

    def __init__(self, what: str, expected, seen):
        super().__init__(what)
        self.what, self.expected, self.seen = what, expected, seen


def end_run(clients, server) -> None:
    """Quits the run's clients and stops its server. The run's result is known
    by then, so a client that does not quit cleanly changes nothing."""
    for client in clients:
        try:
            client.quit(timeout=20)
        except Exception:  # noqa: BLE001 - see above
            pass
    if server:
        server.stop()


def keep_or_remove(folder: Path) -> None:
    """KORVO_E2E_KEEP=1 keeps the run's folder for a look by hand."""
    if os.environ.get("KORVO_E2E_KEEP") == "1":
        print(f"kept {folder}", file=sys.stderr)
    else:
        shutil.rmtree(folder, ignore_errors=True)


class Server:
    """The test network on a free loopback port, with data of its own."""

    def __init__(self, folder: Path, tls: bool = False):
        self.folder = folder
        folder.mkdir(parents=True, exist_ok=True)
        url_file = folder / "url"
        # A restart on the same data must not read the last run's address.
        url_file.unlink(missing_ok=True)
        self.tls = tls
        args = [sys.executable, str(TESTNET / "server.py"), "--data", str(folder / "data"),
                "--keys", str(KEY_DIR), "--url-file", str(url_file)]
        if os.environ.get("KORVO_TESTNET_PROTO_OUT"):
            args += ["--proto-out", os.environ["KORVO_TESTNET_PROTO_OUT"]]
        if tls:
            args.append("--tls")
        self.log_file = open(folder / "server.log", "ab")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self.log_file, start_new_session=True)
        deadline = time.monotonic() + 60
        while not url_file.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the test network did not start: "
                                   + (folder / "server.log").read_text()[-2000:])
            time.sleep(0.05)
        self.url = url_file.read_text().strip()
        parts = urlsplit(self.url)
        self.origin = f"{parts.scheme}://{parts.netloc}"
        self.host, self.port = parts.hostname, parts.port

    @property
    def certificate(self) -> Path:
        """The self-signed certificate a TLS run serves (PEM)."""
        return self.folder / "data" / "tls_cert.pem"

    def _connection(self):
        if not self.tls:
            return http.client.HTTPConnection(self.host, self.port, timeout=10)
        # The control path is served on the TLS listener too; trust exactly
        # the server's own certificate.
        context = ssl.create_default_context(cafile=str(self.certificate))
        return http.client.HTTPSConnection(self.host, self.port, timeout=10, context=context)

    def control(self, action: str, **fields) -> dict:
        """The test network's control path (loopback only)."""
        conn = self._connection()
        try:
            conn.request("POST", "/testnet/control", json.dumps(dict(action=action, **fields)).encode())
            reply = json.loads(conn.getresponse().read())
        finally:
            conn.close()
        if not reply.get("ok"):
            raise Failure(f"control {action}", "ok", reply)
        return reply

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log_file.close()


class Client:
    """A run of the program on one data location. Its "EVENT" lines are
    collected by a reader thread, so that many commands can be written
    without waiting for each answer."""

    def __init__(self, name: str, folder: Path, url: str, user: str):
        self.name, self.folder, self.url, self.user = name, folder, url, user
        self.process = None
        self.events = []
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.run_number = 0

    @property
    def data(self) -> Path:
        return self.folder / "data"

    def start(self):
        self.run_number += 1
        home = self.folder / "home"
        home.mkdir(parents=True, exist_ok=True)
        self.data.mkdir(parents=True, exist_ok=True)
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), XDG_RUNTIME_DIR=str(home),
                   QT_QPA_PLATFORM="offscreen", QT_FORCE_STDERR_LOGGING="1")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("DISPLAY", None)
        self.stderr_path = self.folder / f"stderr-{self.run_number}.log"
        self.stderr_file = open(self.stderr_path, "w")
        with self.lock:
            self.events = []
        self.process = subprocess.Popen(
            [PROGRAM, "-datalocation", str(self.data), "-baseURL", self.url, "-disablekeychain",
             "-clientType", "korvoEnterprise", "-user", self.user],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr_file, env=env,
            text=True, encoding="utf-8")
        self.reader = threading.Thread(target=self._read, args=(self.process,), daemon=True)
        self.reader.start()
        return self

    def _read(self, process):
        for line in process.stdout:
            if line.startswith("EVENT "):
                with self.changed:
                    self.events.append(line[6:].rstrip("\n"))
                    self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def send(self, line: str):
        try:
            self.process.stdin.write(line + "\n")
            self.process.stdin.flush()
        except (BrokenPipeError, OSError):
            # The client is gone: name why (a sanitizer stop shows its report).
            self.process.wait(timeout=30)
            raise Failure(f"{self.name}: command '{line.split(' ')[0]}'", "a running client",
                          self.sanitizer_report() or f"exited with {self.process.returncode}") from None

    def mark(self) -> int:
        """The number of events so far; waits can start from it."""
        with self.lock:
            return len(self.events)

    def wait(self, what: str, test, since: int = 0, timeout: float = 60.0):
        """Waits until test(events[since:]) is true and returns its value."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                found = test(self.events[since:])
                if found:
                    return found
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not self.reader.is_alive()):
                    seen = self.events[since:][-12:] or ["(no events)"]
                    if self.process.poll() is not None:
                        seen = seen + [f"(exited with {self.process.returncode})"]
                    raise Failure(f"{self.name}: {what}", what, seen)
                self.changed.wait(min(left, 0.5))

    def wait_event(self, prefix: str, since: int = 0, timeout: float = 60.0) -> str:
        return self.wait(f"an event '{prefix}'",
                         lambda events: next((e for e in events if e.startswith(prefix)), None),
                         since, timeout)

    def wait_any(self, prefixes, since: int = 0, timeout: float = 60.0) -> str:
        return self.wait(f"one of {prefixes}",
                         lambda events: next((e for e in events if e.startswith(tuple(prefixes))), None),
                         since, timeout)

    def count(self, prefix: str, since: int = 0) -> int:
        with self.lock:
            return sum(1 for e in self.events[since:] if e.startswith(prefix))

    def states(self):
        with self.lock:
            return [e.split()[1] for e in self.events if e.startswith("state ")]

    def sign_in(self, password: str, timeout: float = 90.0) -> str:
        since = self.mark()
        self.send(f"signin {self.user} remember")
        self.wait_event("password?", since)
        self.send(password)
        return self.wait_any(["state STARTED", "state LOGIN_FAILED", "signin failed"], since, timeout)

    def open(self, peer: str) -> str:
        since = self.mark()
        self.send(f"open {peer}")
        answer = self.wait_any(["opened ", "open-failed "], since)
        if not answer.startswith("opened "):
            raise Failure(f"{self.name}: open {peer}", "opened <conversation>", answer)
        return answer.split()[1]

    def history(self, convo: str, timeout: float = 60.0):
        """(message id, sender, state, text) per stored message, oldest first."""
        since = self.mark()
        self.send(f"history {convo}")
        self.wait_any(["history-end ", "history-failed "], since, timeout)
        rows = []
        with self.lock:
            for event in self.events[since:]:
                if event.startswith("history-failed "):
                    raise Failure(f"{self.name}: history {convo}", "history-end", event)
                if event.startswith("history-end "):
                    break
                parts = event.split(" ")
                if parts[0] == "message" and parts[1] == convo:
                    text = base64.b64decode(parts[5]).decode("utf-8") if len(parts) > 5 else ""
                    rows.append((parts[2], parts[3], int(parts[4]), text))
        return rows

    def quit(self, timeout: float = 60.0):
        if self.process is None:
            return
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
        except (BrokenPipeError, OSError):
            pass  # already gone; _close reports a sanitizer stop
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self._close()

    def kill(self):
        """SIGKILL, as a crash or a power cut leaves the data location."""
        if self.process is None:
            return
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        self._close()

    def _close(self):
        self.reader.join(timeout=10)
        for stream in (self.process.stdin, self.process.stdout, self.stderr_file):
            try:
                stream.close()
            except (BrokenPipeError, OSError):
                pass
        self.process = None
        report = self.sanitizer_report()
        if report:
            raise Failure(f"{self.name}: sanitizer report in run {self.run_number}", "none", report)

    def sanitizer_report(self, lines: int = 40) -> str:
        """The first AddressSanitizer, LeakSanitizer or UndefinedBehavior-
        Sanitizer report of this run's standard error, empty when none (a
        build without sanitizers never writes one)."""
        if not hasattr(self, "stderr_path") or not self.stderr_path.exists():
            return ""
        text = self.stderr_path.read_text(errors="replace").splitlines()
        for i, row in enumerate(text):
            if any(marker in row for marker in SANITIZER_MARKERS):
                return "\n".join(text[i:i + lines])
        return ""

    def log_size(self) -> int:
        return self.stderr_path.stat().st_size

    def wait_log(self, texts, since: int = 0, timeout: float = 60.0):
        """Waits for a line holding one of texts in this run's standard error,
        written after byte offset since; returns (text found, offset just
        after its line)."""
        texts = [texts] if isinstance(texts, str) else list(texts)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(self.stderr_path, "rb") as f:
                f.seek(since)
                chunk = f.read()
            found = [(chunk.find(t.encode()), t) for t in texts]
            found = sorted((at, t) for at, t in found if at >= 0)
            if found:
                at, text = found[0]
                end = chunk.find(b"\n", at)
                if end >= 0:
                    return text, since + end + 1
            if self.process is None or self.process.poll() is not None:
                break
            time.sleep(0.02)
        raise Failure(f"{self.name}: a log line with {texts}", texts, "not written")

    def log_tail(self, lines: int = 50) -> str:
        if not hasattr(self, "stderr_path") or not self.stderr_path.exists():
            return "(no log)"
        return "\n".join(self.stderr_path.read_text(errors="replace").splitlines()[-lines:])

    def logs(self):
        """Every log this client wrote: its standard error runs and the log
        files in its data location."""
        found = sorted(self.folder.glob("stderr-*.log"))
        found += [p for p in self.data.rglob("*") if p.is_file() and "/logs/" in str(p)]
        return found

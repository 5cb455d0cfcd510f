#!/usr/bin/python3
"""Two headless clients, alice and bob, against the local test network: they
register their devices, chat one to one, restart, survive being killed while
the backlog commits, catch up and log out. One line per step; on a failure
the step, what was expected and seen, and the last 50 log lines of both
clients, and a non-zero exit.

  KORVO_E2E_STEPS=all        runs every step, also those that wait for a
                             part of the client still missing
  KORVO_E2E_STEPS=1,2,7      runs those steps
  KORVO_E2E_CHECKS=a,b       also makes those checks that wait for a missing
                             part (see WAITING_CHECKS); all steps make all
  KORVO_E2E_CRASH_TEXTS=N    texts of the crash step (default 5000)
  KORVO_E2E_KILLS=N          kills of step 8 (default 20); it runs with all
                             steps or when named (KORVO_E2E_STEPS=1,2,8)
  KORVO_E2E_KILL_TEXTS=N     texts of step 8's backlog (default 5000)
  KORVO_E2E_SEED=N           seed of step 8's kill moments (default: new,
                             printed)
  KORVO_E2E_KEEP=1           keeps the temporary folder
"""
import base64
import json
import os
import random
import secrets
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from headless_client import KEY_DIR, PROGRAM, Client, Failure, Server, end_run, keep_or_remove  # noqa: E402

MAKER = os.environ.get("KORVO_ACCOUNT_MAKER", "")
STATE_SENT = 4
# Bob's log while a backlog commits: its first message, a block of the
# log-on backlog saved, and the end of the backlog.
FIRST_DOWNLOAD = "SWITCHBOARD DOWNLOAD: { "
BLOCK_SAVED = "Save completed, State = ON LOGIN SYNC START"
SYNC_END = "MESSAGE SERVICE SYNC_END"

TITLES = {
    1: "register alice, bob",
    2: "one-to-one 3 + 2 texts",
    3: "offline backlog",
    4: "restart and history",
    5: "SIGKILL during catch-up x3",
    6: "logout, no auto-login",
    7: "secrets search",
    8: "SIGKILL at random x20",
}

# Checks left out of the default run, with the reason printed for them.
WAITING_CHECKS = {}

# Steps left out of the default run, with the reason printed for them.
WAITING = {}

# Steps that run only when asked for (KORVO_E2E_STEPS), with the reason.
EXTRA = {8: "run by e2e_kill_backlog (KORVO_E2E_STEPS=1,2,8)"}


def line(step: int, result: str) -> str:
    head = f"E2E {step} {TITLES[step]} "
    return head + "." * max(3, 38 - len(head)) + " " + result


class Run:
    def __init__(self, folder: Path, steps, crash_texts: int, checks):
        self.folder = folder
        self.checks = checks
        self.steps = steps
        self.crash_texts = crash_texts
        self.server = Server(folder / "server")
        self.passwords = {"alice": "alice pw " + secrets.token_hex(6), "bob": "bob pw " + secrets.token_hex(6)}
        self.users = {"alice": "alice@e2e.test", "bob": "bob@e2e.test"}
        self.alice = Client("alice", folder / "alice", self.server.origin, self.users["alice"])
        self.bob = Client("bob", folder / "bob", self.server.origin, self.users["bob"])
        self.marker = "e2e" + secrets.token_hex(5)
        self.texts = []  # every text sent, in order: (author, text)
        self.secrets = set()
        self.convo = None
        self.sender_ids = {}

    # -- set-up ---------------------------------------------------------------

    def make_accounts(self):
        """The accounts exist, made by a first device elsewhere; each client
        registers a device of its own on an empty data location."""
        for who in ("alice", "bob"):
            made = subprocess.run([MAKER, self.server.origin, self.users[who],
                                   str(KEY_DIR / "server_key_1.pub.pem")],
                                  input=self.passwords[who] + "\n", capture_output=True, text=True, timeout=120)
            if made.returncode != 0:
                raise Failure(f"account of {who}", "exit 0", f"exit {made.returncode}: {made.stderr[-1500:]}")

    def prepare(self, client: Client):
        """A first run lays out the data location; then the deployment's
        server key goes to the bootstrap store, and the settings get
        production-like logging and automatic sign-in."""
        client.start()
        client.wait_event("state INITIALIZED", timeout=60)
        client.quit()
        found = list(client.data.glob("*/*/settings"))
        if len(found) != 1:
            raise Failure(f"{client.name}: settings file", "one", found)
        pem = (KEY_DIR / "server_key_1.pub.pem").read_text().strip() + "\n"
        (found[0].parent / "bootstrap").write_text('[General]\nkeys="' + pem.replace("\n", "\\n") + '"\n')
        text = found[0].read_text()
        if "[General]\n" not in text:
            text += "\n[General]\n"
        found[0].write_text(text.replace("[General]\n", "[General]\nautologin=true\nlogging_emulate_prod=true\n", 1))

    # -- helpers ----------------------------------------------------------------

    def collect_secrets(self):
        """Session keys, refresh keys and switchboard tokens the server holds
        for the two accounts' devices (each login makes new ones)."""
        state_file = self.server.folder / "data" / "state.json"
        time.sleep(0.3)  # the server writes its state at most every 100 ms
        try:
            state = json.loads(state_file.read_text())
        except (OSError, ValueError):
            return
        devices = state.get("devices", {})
        for device in devices.values():
            for name in ("session_key", "refresh_key", "switchboard_token"):
                value = device.get(name)
                if isinstance(value, str) and value:
                    self.secrets.add(value)

    def send_texts(self, client: Client, convo: str, texts, timeout: float = 120.0, one_by_one: bool = False):
        """Writes one send line per text at once and waits for every
        completion; returns the tags. One by one, each text waits for the
        completion of the one before, as a person typing would."""
        if one_by_one:
            return [tag for text in texts for tag in self.send_texts(client, convo, [text], timeout)]
        since = client.mark()
        for text in texts:
            client.send(f"send {convo} {text}")
        return self.wait_sent(client, texts, since, timeout)

    def wait_sent(self, client: Client, texts, since: int, timeout: float):
        """Waits until every text written since the mark is accepted and
        sent; returns the tags."""
        sending = client.wait(f"{len(texts)} 'sending' answers",
                              lambda ev: [e.split()[2] for e in ev if e.startswith("sending ")]
                              if sum(1 for e in ev if e.startswith(("sending ", "send-failed "))) >= len(texts)
                              else None, since, timeout)
        if len(sending) != len(texts):
            raise Failure(f"{client.name}: sends accepted", len(texts), len(sending))
        tags = set(sending)

        def completions(events):
            # "sent <message sub-type> <tag>" or "send-failed <sub-type> <tag>"
            found = [e for e in events if e.startswith(("sent ", "send-failed "))
                     and len(e.split()) == 3 and e.split()[2] in tags]
            return found if len(found) >= len(texts) else None

        done = client.wait(f"{len(texts)} completions", completions, since, timeout)
        failed = [e for e in done if e.startswith("send-failed")]
        if failed:
            raise Failure(f"{client.name}: send results", "sent", failed[:5])
        self.texts += [(client.name, t) for t in texts]
        return sending

    def wait_stored(self, client: Client, count: int, timeout: float = 60.0):
        """Asks for the history until it holds count messages."""
        deadline = time.monotonic() + timeout
        rows = []
        while time.monotonic() < deadline:
            rows = client.history(self.convo)
            if len(rows) >= count:
                return rows
            time.sleep(0.5)
        raise Failure(f"{client.name}: messages stored", count, len(rows))

    def check_notifications(self, client: Client, count: int, since: int):
        """One notification per message received since the mark."""
        if not self.checked("notifications"):
            return None
        time.sleep(1.0)  # a second notification of one message would come now
        seen = client.count(f"notification {self.convo}", since)
        if seen != count:
            raise Failure(f"{client.name}: notifications", count, seen)
        return seen

    def check_history(self, client: Client, expected, timeout: float = 60.0, ordered: bool = True):
        """The stored history equals the texts sent, in order (or, not
        ordered, as a whole), once each, with one sender id per author."""
        rows = client.history(self.convo, timeout)
        texts = [row[3] for row in rows]
        wanted = [text for _, text in expected]
        if not ordered:
            position = {text: i for i, text in enumerate(wanted)}
            rows = sorted(rows, key=lambda row: position.get(row[3], len(wanted)))
            texts = [row[3] for row in rows]
        if texts != wanted:
            missing = [t for t in wanted if t not in texts]
            twice = sorted({t for t in texts if texts.count(t) > 1})
            at = next((i for i, (a, b) in enumerate(zip(texts, wanted)) if a != b), min(len(texts), len(wanted)))
            detail = ""
            if at < min(len(texts), len(wanted)):
                detail = (f": {len(wanted[at])} characters {wanted[at][:24]!r}... stored as "
                          f"{len(texts[at])} characters {texts[at][:24]!r}...")
            raise Failure(f"{client.name}: history", f"{len(wanted)} texts in order",
                          f"{len(texts)} texts, {len(missing)} missing, {len(twice)} twice, "
                          f"first difference at {at}{detail}")
        # Sender ids are this device's own hashes of the user ids: the same
        # author always has the same one here, and two authors never share it.
        ids = self.sender_ids.setdefault(client.name, {})
        for (author, _), row in zip(expected, rows):
            known = ids.setdefault(author, row[1])
            if row[1] != known:
                raise Failure(f"{client.name}: sender of a text by {author}", known, row[1])
        if len(set(ids.values())) != len(ids):
            raise Failure(f"{client.name}: senders", "one id per author", ids)
        return rows

    def restart(self, client: Client, timeout: float = 90.0) -> float:
        """Starts the client, which signs in alone from its cached keys;
        returns the seconds to STARTED."""
        started = time.monotonic()
        client.start()
        answer = client.wait_any(["state STARTED", "state LOGIN_FAILED"], timeout=timeout)
        if answer != "state STARTED":
            raise Failure(f"{client.name}: automatic sign-in", "state STARTED", answer)
        return time.monotonic() - started

    def wait_switchboard(self, count: int = 2, timeout: float = 30.0):
        """Waits until count devices of the accounts are on the switchboard."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.connected() >= count:
                return
            time.sleep(0.2)
        raise Failure("switchboard log-on", f"{count} devices connected", self.connected())

    def connected(self) -> int:
        state = self.server.control("state")
        return sum(1 for a in state["connected"] if a in state["devices"])

    # -- steps --------------------------------------------------------------------

    def step1(self):
        for client in (self.alice, self.bob):
            self.prepare(client)
        times = {}
        for client in (self.alice, self.bob):
            client.start()
            client.wait_event("state INITIALIZED")
        for client in (self.alice, self.bob):
            started = time.monotonic()
            since = client.mark()
            answer = client.sign_in(self.passwords[client.name])
            if answer != "state STARTED":
                raise Failure(f"{client.name}: sign-in", "state STARTED", client.events[since:][-10:])
            times[client.name] = time.monotonic() - started
            if client.count("registration ok") != 1:
                raise Failure(f"{client.name}: registration", "registration ok", client.events[-10:])
        self.wait_switchboard(2)
        self.collect_secrets()
        return f"alice {times['alice']:.1f} s, bob {times['bob']:.1f} s"

    def step2(self):
        self.convo = self.alice.open(self.users["bob"])
        bob_convo = self.bob.open(self.users["alice"])
        if bob_convo != self.convo:
            raise Failure("one conversation id on both sides", self.convo, bob_convo)
        first = [f"Grüße aus Köln, ça va? 👋🏽 {self.marker} a1",
                 f"{self.marker} a2 " + "".join(chr(ord("a") + i % 26) for i in range(9999 - len(self.marker) - 4)),
                 f"plain text {self.marker} a3"]
        since = self.bob.mark()
        self.send_texts(self.alice, self.convo, first, one_by_one=True)
        self.wait_stored(self.bob, 3)
        self.check_history(self.bob, self.texts)
        notified = self.check_notifications(self.bob, 3, since)
        answers = [f"answer one {self.marker} b1", f"answer two {self.marker} b2"]
        since = self.alice.mark()
        self.send_texts(self.bob, self.convo, answers, one_by_one=True)
        self.wait_stored(self.alice, 5)
        self.check_states()
        notified_alice = self.check_notifications(self.alice, 2, since)
        notes = f", {notified + notified_alice} notifications" if notified is not None else ""
        return f"5/5 once, in order, 5 sent{notes}" + self.unchecked()

    def checked(self, name: str) -> bool:
        """A check is made unless it waits for a missing part and was not asked for."""
        return name not in WAITING_CHECKS or name in self.checks

    def unchecked(self) -> str:
        """The checks this run leaves out, with their reasons."""
        return "".join(f"; {name} not checked: {why}" for name, why in WAITING_CHECKS.items()
                       if name not in self.checks)

    def check_states(self):
        """Each side's history matches, and its own messages are sent (4)."""
        for client in (self.alice, self.bob):
            rows = self.check_history(client, self.texts)
            own = [row for (author, _), row in zip(self.texts, rows) if author == client.name]
            unsent = [row[2] for row in own if row[2] != STATE_SENT]
            if unsent:
                raise Failure(f"{client.name}: states of its own messages", STATE_SENT, unsent)

    def step3(self):
        self.bob.quit()
        self.send_texts(self.alice, self.convo, [f"while you were away {self.marker} a4",
                                                 f"second one {self.marker} a5"], one_by_one=True)
        seconds = self.restart(self.bob)
        # The backlog is committed before the message service's sync end.
        self.bob.wait_log("MESSAGE SERVICE SYNC_END", 0, 30)
        self.check_history(self.bob, self.texts)
        self.check_notifications(self.bob, 2, 0)
        self.collect_secrets()
        return f"2/2 once, auto-login {seconds:.1f} s" + self.unchecked()

    def step4(self):
        for client in (self.alice, self.bob):
            client.quit()
        for client in (self.alice, self.bob):
            self.restart(client)
        for client in (self.alice, self.bob):
            self.check_history(client, self.texts)
        self.collect_secrets()
        return f"{len(self.texts)}/{len(self.texts)} in order on both" + self.unchecked()

    def step5(self):
        self.bob.quit()
        n = self.crash_texts
        texts = [f"{self.marker} bulk {i:05d} {secrets.token_hex(4)}" for i in range(n)]
        self.send_texts(self.alice, self.convo, texts, timeout=max(120.0, n / 20))
        points = []
        # Early: at the backlog's first message. Inside a block (a moment
        # after a block save, while the next block fills), then just after a
        # block save. The session starts only after the backlog.
        for name, first, pause in (("early", FIRST_DOWNLOAD, 0.0), ("inside a block", BLOCK_SAVED, 0.15),
                                   ("after a save", BLOCK_SAVED, 0.0)):
            self.bob.start()
            found, _ = self.bob.wait_log([first, SYNC_END], 0, max(120.0, n / 20))
            if found != first:
                points.append(f"{name}: backlog already committed")
                self.bob.kill()
                continue
            time.sleep(pause)
            self.bob.kill()
            points.append(name)
        self.restart(self.bob)
        self.bob.wait_log("MESSAGE SERVICE SYNC_END", 0, max(120.0, n / 20))
        # The texts were written at once, so the sender may upload them in
        # any order; what counts is that each is stored exactly once.
        rows = self.check_history(self.bob, self.texts, timeout=120, ordered=False)
        stored = [row[3] for row in self.bob.history(self.convo)]
        moved = sum(1 for a, b in zip(stored, [t for _, t in self.texts]) if a != b)
        self.collect_secrets()
        return (f"{n}/{n}, 0 missing, 0 twice ({len(rows)} in history, {moved} out of send order; "
                f"kills: {', '.join(points)})")

    def step6(self):
        # First the control: with its cached keys alice signs in alone.
        self.alice.quit()
        auto = self.restart(self.alice)
        before = self.alice.history(self.convo) if self.convo else []
        since = self.alice.mark()
        self.alice.send("logout")
        self.alice.wait_event("state LOGOUT", since, 60)
        # Every logout path ends with the data-retention clean-up.
        self.alice.wait_log("DATA RETENTION: bot clear.", 0, 60)
        self.alice.quit()
        self.alice.start()
        self.alice.wait_event("state INITIALIZED", timeout=60)
        time.sleep(3.0)
        if self.alice.count("state LOGIN_STARTED") or self.alice.count("state STARTED"):
            raise Failure("alice: no automatic sign-in after a logout", "INITIALIZED only", self.alice.states())
        started = time.monotonic()
        answer = self.alice.sign_in(self.passwords["alice"])
        password = time.monotonic() - started
        if answer != "state STARTED":
            raise Failure("alice: sign-in with the password", "state STARTED", self.alice.events[-10:])
        if self.convo:
            after = self.alice.history(self.convo)
            if [r[3] for r in after] != [r[3] for r in before]:
                raise Failure("alice: history after signing in again", f"{len(before)} messages",
                              f"{len(after)} messages")
        self.collect_secrets()
        return (f"auto-login {auto:.1f} s before, none after; password sign-in {password:.1f} s, "
                f"{len(before)} messages back")

    def step7(self):
        needles = {}
        for who, password in self.passwords.items():
            needles[f"{who}'s password"] = password.encode()
        # Every text holding the run's marker is found by the marker alone
        # (thousands of needles made this search take half a minute).
        text_needles = {t.encode() for _, t in self.texts if self.marker not in t}
        text_needles.add(self.marker.encode())
        secret_needles = set()
        for value in self.secrets:
            secret_needles |= forms(value)
        files = []
        for client in (self.alice, self.bob):
            if client.process is not None:
                client.quit()
            files += [p for p in client.data.rglob("*") if p.is_file()]
            files += sorted(client.folder.glob("stderr-*.log"))
        hits = []
        for path in files:
            data = path.read_bytes()
            for name, needle in needles.items():
                if isinstance(needle, bytes) and needle in data:
                    hits.append(f"{name} in {path}")
            if any(n in data for n in text_needles):
                hits.append(f"a text in {path}")
            if any(n in data for n in secret_needles):
                hits.append(f"a key or token in {path}")
        if hits:
            raise Failure("secrets in data locations and logs", "no hit", hits[:10])
        logs = [p for p in files if p.name.endswith(".log") or "/logs/" in str(p)]
        if not any("/logs/" in str(p) and p.stat().st_size for p in logs):
            raise Failure("log files in the data locations", "written", "none or empty")
        return (f"0 hits in 2 data locations, {len(logs)} logs "
                f"({len(self.texts)} texts, {len(self.secrets)} keys and tokens)")

    def step8(self):
        """Bob is killed at random moments (seeded) while a backlog commits,
        once right after a held send confirmation arrives in the middle of
        it; after the last restart he holds every message once."""
        kills = int(os.environ.get("KORVO_E2E_KILLS", "20"))
        n = int(os.environ.get("KORVO_E2E_KILL_TEXTS", "5000"))
        seed = int(os.environ.get("KORVO_E2E_SEED", str(secrets.randbelow(1 << 31))))
        print(f"E2E 8 seed {seed} (KORVO_E2E_SEED={seed} repeats these moments)", flush=True)
        rng = random.Random(seed)
        if self.convo is None:
            raise Failure("step 8", "a conversation from step 2", "none")
        for client in (self.alice, self.bob):
            if client.process is None:
                self.restart(client)
        self.wait_switchboard(2)
        device = self.bob_device()
        # Bob's last send before he dies: the server keeps its confirmation
        # back until his backlog is under way.
        self.server.control("hold_confirmations", device=device, count=1)
        own = f"{self.marker} bob while held {secrets.token_hex(4)}"
        bob_since, offset = self.bob.mark(), self.bob.log_size()
        self.bob.send(f"send {self.convo} {own}")
        self.bob.wait_any(["sending ", "send-failed "], bob_since, 30)
        self.bob.wait_log("Message Send Complete", offset, 30)
        time.sleep(0.3)  # the frame leaves the socket
        self.bob.kill()
        texts = [f"{self.marker} kill {i:05d} {secrets.token_hex(4)}" for i in range(n)]
        self.send_texts(self.alice, self.convo, texts, timeout=max(120.0, n / 20))
        # Most kills come within 2 s of the backlog's first message, before
        # its first block is saved; two come up to 0.5 s after a block save,
        # one right after the held confirmation. So the backlog outlasts them.
        confirm_at = rng.randrange(kills)
        after_save = set(rng.sample([k for k in range(kills) if k != confirm_at], min(2, kills - 1)))
        during = 0
        for k in range(kills):
            self.bob.start()
            if k == confirm_at:
                found, offset = self.bob.wait_log([BLOCK_SAVED, SYNC_END], 0, 120)
                released = self.server.control("release_confirmations", device=device)["released"]
                if found == BLOCK_SAVED and released:
                    self.bob.wait_log(["MsgType_SendConfirmation", "received duplicate message ignored"], offset, 30)
            elif k in after_save:
                self.bob.wait_log([BLOCK_SAVED, SYNC_END], 0, 120)
                time.sleep(rng.uniform(0.0, 0.5))
            else:
                self.bob.wait_log([FIRST_DOWNLOAD, SYNC_END], 0, 120)
                time.sleep(rng.uniform(0.0, 2.0))
            ended = SYNC_END.encode() in self.bob.stderr_path.read_bytes()
            self.bob.kill()
            during += 0 if ended else 1
        self.restart(self.bob)
        self.bob.wait_log("MESSAGE SERVICE SYNC_END", 0, max(120.0, n / 20))
        stored = [row[3] for row in self.bob.history(self.convo, timeout=120)]
        wanted = [t for _, t in self.texts]
        others = [t for t in stored if t != own]
        missing = set(wanted) - set(others)
        twice = {t for t in others if others.count(t) > 1} if len(others) != len(set(others)) else set()
        if missing or twice or len(others) != len(wanted) or stored.count(own) > 1:
            raise Failure("bob: history after the kills", f"{len(wanted)} texts once each",
                          f"{len(others)} texts, {len(missing)} missing, {len(twice)} twice, "
                          f"own held text {stored.count(own)} times (seed {seed})")
        self.collect_secrets()
        return (f"{n}/{n}, 0 missing, 0 twice; {kills} kills (seed {seed}), {during} during the backlog, "
                f"kill {confirm_at + 1} right after the held confirmation, "
                f"kills {', '.join(str(k + 1) for k in sorted(after_save))} after a block save")

    def bob_device(self) -> str:
        """Bob's registered device: the connection that ends when he quits."""
        both = set(self.server.control("state")["connected"])
        self.bob.quit()
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            left = set(self.server.control("state")["connected"])
            if len(both - left) == 1:
                self.restart(self.bob)
                self.wait_switchboard(2)
                return (both - left).pop()
            time.sleep(0.2)
        raise Failure("bob's device", "one connection fewer after bob quits", "none")


def forms(value: str):
    """The text as stored by the server, its bytes in hex and Base64 when it
    is either, and the key bytes without a leading type byte."""
    out = {value.encode()}
    raw = None
    try:
        raw = bytes.fromhex(value)
    except ValueError:
        try:
            raw = base64.b64decode(value, validate=True)
        except ValueError:
            raw = None
    if raw:
        for chunk in {raw, raw[1:] if len(raw) == 33 else raw}:
            if len(chunk) >= 16:
                out |= {chunk, chunk.hex().encode(), chunk.hex().upper().encode(), base64.b64encode(chunk),
                        base64.b64encode(chunk).rstrip(b"="), base64.urlsafe_b64encode(chunk).rstrip(b"=")}
    return {n for n in out if len(n) >= 16}


def chosen_steps():
    text = os.environ.get("KORVO_E2E_STEPS", "").strip()
    if text == "all":
        return set(TITLES), True
    if text:
        return {int(s) for s in text.split(",") if s.strip()}, False
    return set(TITLES) - set(WAITING) - set(EXTRA), False


def main() -> int:
    if not PROGRAM or not MAKER or not Path(PROGRAM).exists():
        print("KORVO_PROGRAM and KORVO_ACCOUNT_MAKER are set by CTest", file=sys.stderr)
        return 1
    steps, everything = chosen_steps()
    crash_texts = int(os.environ.get("KORVO_E2E_CRASH_TEXTS", "5000"))
    folder = Path(tempfile.mkdtemp(prefix="korvo-e2e-"))
    run = None
    current = 0
    try:
        checks = set(WAITING_CHECKS) if everything else set(
            c.strip() for c in os.environ.get("KORVO_E2E_CHECKS", "").split(",") if c.strip())
        run = Run(folder, steps, crash_texts, checks)
        run.make_accounts()
        for step in sorted(TITLES):
            current = step
            if step not in steps:
                reason = WAITING.get(step, EXTRA.get(step, "not chosen"))
                print(line(step, f"not run: {reason}"), flush=True)
                continue
            started = time.monotonic()
            figures = getattr(run, f"step{step}")()
            print(line(step, f"ok  {figures}".rstrip()) + f"  [{time.monotonic() - started:.1f} s]", flush=True)
        return 0
    except Failure as failure:
        print(line(current, f"FAILED  {failure.what}") if current else f"E2E set-up FAILED  {failure.what}",
              flush=True)
        print(f"  expected: {failure.expected}\n  seen:     {failure.seen}", flush=True)
        if run:
            for client in (run.alice, run.bob):
                print(f"--- last 50 log lines of {client.name} ---\n{client.log_tail(50)}", flush=True)
        return 1
    finally:
        if run:
            end_run((run.alice, run.bob), run.server)
        keep_or_remove(folder)


if __name__ == "__main__":
    sys.exit(main())

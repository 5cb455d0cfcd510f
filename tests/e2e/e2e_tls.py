#!/usr/bin/python3
"""Two enterprise headless clients over HTTPS and WSS against the local test
network, with the network's certificate pinned the way a deployment pins it:
the bootstrap store carries the certificate and the network configuration
keeps pinning on. Both sign in and reach STARTED, one text goes each way and
arrives once, the switchboard runs on the TLS listener. A client that pins
another certificate is refused before it sends anything. One line per step;
on a failure the step, what was expected and seen, the last 50 log lines of
the clients, and a non-zero exit.

  KORVO_E2E_KEEP=1   keeps the temporary folder
"""
import os
import secrets
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from headless_client import KEY_DIR, PROGRAM, TESTNET, Client, Failure, Server, end_run, keep_or_remove  # noqa: E402

sys.path.insert(0, str(TESTNET))
from tnet.selfsigned import make_certificate  # noqa: E402

MAKER = os.environ.get("KORVO_ACCOUNT_MAKER", "")

TITLES = {
    1: "register alice, bob over https",
    2: "one text each way over wss",
    3: "unpinned certificate refused",
}


def line(step: int, result: str) -> str:
    head = f"TLS {step} {TITLES[step]} "
    return head + "." * max(3, 40 - len(head)) + " " + result


def ini_text(pem: str) -> str:
    """A PEM text as one quoted settings value."""
    return '"' + pem.strip().replace("\n", "\\n") + '\\n"'


class Run:
    def __init__(self, folder: Path):
        self.folder = folder
        self.users = {who: f"{who}@tls.test" for who in ("alice", "bob", "carol")}
        self.passwords = {who: f"{who} pw " + secrets.token_hex(6) for who in self.users}
        self.server = None
        self.clients = {}
        self.marker = "tls" + secrets.token_hex(5)
        self.convo = None

    def start(self):
        self.make_accounts()
        self.server = Server(self.folder / "server", tls=True)
        pem = self.server.certificate.read_text()
        # A deployment's network configuration keeps pinning on and names
        # the certificate (the default test network switches it off), and
        # the login receipt names a configuration newer than the client's,
        # so each sign-in fetches and applies it over the pinned channel.
        self.server.control("configure", settings={
            "network_config": {"certificatePinningEnabled": True, "hosts": [], "certificates": [pem],
                               "voiceVideoHosts": []},
            "login_receipt": {"network_config_modified": 1700000000, "security_group_id": "tls-group"}})
        self.clients = {who: Client(who, self.folder / who, self.server.origin, self.users[who])
                        for who in self.users}

    def make_accounts(self):
        """The accounts are made over plain HTTP by a first device elsewhere;
        then the same server data is served over TLS alone."""
        plain = Server(self.folder / "server")
        try:
            for who in self.users:
                made = subprocess.run([MAKER, plain.origin, self.users[who], str(KEY_DIR / "server_key_1.pub.pem")],
                                      input=self.passwords[who] + "\n", capture_output=True, text=True,
                                      timeout=120)
                if made.returncode != 0:
                    raise Failure(f"account of {who}", "exit 0", f"exit {made.returncode}: {made.stderr[-1500:]}")
        finally:
            plain.stop()

    def prepare(self, client: Client, pinned_pem: str):
        """A first run lays out the data location; then the bootstrap store
        gets the deployment's server key and the certificate to pin, and the
        settings production-like logging."""
        client.start()
        client.wait_event("state INITIALIZED", timeout=60)
        client.quit()
        found = list(client.data.glob("*/*/settings"))
        if len(found) != 1:
            raise Failure(f"{client.name}: settings file", "one", found)
        key = (KEY_DIR / "server_key_1.pub.pem").read_text()
        (found[0].parent / "bootstrap").write_text(
            f"[General]\nkeys={ini_text(key)}\ncerts={ini_text(pinned_pem)}\n")
        text = found[0].read_text()
        if "[General]\n" not in text:
            text += "\n[General]\n"
        found[0].write_text(text.replace("[General]\n", "[General]\nlogging_emulate_prod=true\n", 1))

    def sign_in(self, client: Client):
        since = client.mark()
        answer = client.sign_in(self.passwords[client.name])
        if answer != "state STARTED":
            raise Failure(f"{client.name}: sign-in", "state STARTED", client.events[since:][-10:])
        if client.count("registration ok") != 1:
            raise Failure(f"{client.name}: registration", "registration ok", client.events[-10:])

    def connected(self):
        state = self.server.control("state")
        return [a for a in state["connected"] if a in state["devices"]]

    def step1(self):
        pem = self.server.certificate.read_text()
        times = {}
        for who in ("alice", "bob"):
            client = self.clients[who]
            self.prepare(client, pem)
            client.start()
            client.wait_event("state INITIALIZED")
            started = time.monotonic()
            self.sign_in(client)
            times[who] = time.monotonic() - started
            # The bootstrap store's certificate is pinned at start, and the
            # network configuration keeps pinning on after the sign-in.
            client.wait_log("LOAD NETWORK CONFIG (init): Pinning 1 SSL certificates.", 0, 10)
            client.wait_log("(server response): SSL certificate pinning is ENABLED", 0, 10)
        return f"alice {times['alice']:.1f} s, bob {times['bob']:.1f} s, pinned"

    def step2(self):
        deadline = time.monotonic() + 30
        while len(self.connected()) < 2:
            if time.monotonic() > deadline:
                raise Failure("switchboard log-on over wss", "2 devices connected", self.connected())
            time.sleep(0.2)
        # Every socket of this server is a TLS one; the upgrade request
        # itself came over it.
        for device in self.connected():
            if not self.server.control("upgrade_headers", device=device)["headers"]:
                raise Failure("switchboard upgrade over wss", "headers of the upgrade", "none")
        alice, bob = self.clients["alice"], self.clients["bob"]
        self.convo = alice.open(self.users["bob"])
        if bob.open(self.users["alice"]) != self.convo:
            raise Failure("one conversation id on both sides", self.convo, "another")
        texts = [("alice", f"über TLS {self.marker} a1"), ("bob", f"answer {self.marker} b1")]
        for count, (who, text) in enumerate(texts, 1):
            sender = self.clients[who]
            since = sender.mark()
            sender.send(f"send {self.convo} {text}")
            done = sender.wait_any(["sent ", "send-failed "], since, 60)
            if not done.startswith("sent "):
                raise Failure(f"{who}: send", "sent", done)
            peer = bob if who == "alice" else alice
            self.wait_history(peer, [t for _, t in texts[:count]])
        for client in (alice, bob):
            self.wait_history(client, [t for _, t in texts])
        return "1 + 1 texts once each, switchboard on wss"

    def wait_history(self, client: Client, wanted, timeout: float = 60.0):
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            seen = [row[3] for row in client.history(self.convo)]
            if seen == wanted:
                return
            if len(seen) > len(wanted):
                break
            time.sleep(0.3)
        raise Failure(f"{client.name}: history", wanted, seen)

    def step3(self):
        carol = self.clients["carol"]
        # The test network's names, but a key of its own: only the pin tells
        # it from the server's certificate.
        other = self.folder / "other_cert.pem"
        make_certificate(other, self.folder / "other_key.pem")
        self.prepare(carol, other.read_text())
        carol.start()
        carol.wait_event("state INITIALIZED")
        self.server.control("reset_counts")
        started = time.monotonic()
        since = carol.mark()
        carol.send(f"signin {self.users['carol']} remember")
        carol.wait_event("password?", since)
        carol.send(self.passwords["carol"])
        # A new device registers first: the refusal ends that request.
        answer = carol.wait_any(["state STARTED", "state LOGIN_FAILED", "signin failed", "registration failed"],
                                since, 90)
        seconds = time.monotonic() - started
        if not answer.startswith(("registration failed", "state LOGIN_FAILED", "signin failed")):
            raise Failure("carol: sign-in with another pinned certificate", "refused", answer)
        carol.wait_log("IS-PINNED CHECK: refused", 0, 10)
        carol.wait_log("SslHandshakeFailedError", 0, 10)
        shown = carol.wait_event("messagebox ", since, 10)
        if "Network Error" not in shown:
            raise Failure("carol: the error shown", "a network error", shown)
        time.sleep(1.0)  # a retry or a later request would come now
        if carol.count("state LOGIN_STARTED", since) or carol.count("state STARTED", since):
            raise Failure("carol: no session", "INITIALIZED only", carol.states())
        counts = self.server.control("counts")["requests"]
        served = {path: n for path, n in counts.items() if "/testnet/" not in path}
        if served:
            raise Failure("requests the server answered for carol", "none", served)
        return f"refused in {seconds:.2f} s, 0 requests served, shown: {shown}"


def main() -> int:
    if not PROGRAM or not MAKER or not Path(PROGRAM).exists():
        print("KORVO_PROGRAM and KORVO_ACCOUNT_MAKER are set by CTest", file=sys.stderr)
        return 1
    folder = Path(tempfile.mkdtemp(prefix="korvo-e2e-tls-"))
    run = None
    current = 0
    try:
        run = Run(folder)
        run.start()
        for step in sorted(TITLES):
            current = step
            started = time.monotonic()
            figures = getattr(run, f"step{step}")()
            print(line(step, f"ok  {figures}") + f"  [{time.monotonic() - started:.1f} s]", flush=True)
        for client in run.clients.values():
            client.quit()
        return 0
    except Failure as failure:
        print(line(current, f"FAILED  {failure.what}") if current else f"TLS set-up FAILED  {failure.what}",
              flush=True)
        print(f"  expected: {failure.expected}\n  seen:     {failure.seen}", flush=True)
        if run:
            for client in run.clients.values():
                print(f"--- last 50 log lines of {client.name} ---\n{client.log_tail(50)}", flush=True)
        return 1
    finally:
        if run:
            end_run(run.clients.values(), run.server)
        keep_or_remove(folder)


if __name__ == "__main__":
    sys.exit(main())

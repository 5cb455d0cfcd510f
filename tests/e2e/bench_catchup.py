#!/usr/bin/python3
"""Catch-up benchmark, run by hand: bob is offline while alice sends N
distinct texts through her client's own sender; then bob signs in and
downloads, decodes and commits them. Per N it prints:

- the pipeline: messages per second from bob's first downloaded message to
  the save that follows his message service's sync end, and the client's own
  "SYNC_END" rates beside it (the message service's within 10% of it);
- the same run's raw figures: bench_catchup_decode opens bob's crypto context
  from his data location with his password, as the sign-in does, and times
  parse plus decode of the same stored packets (one thread, every core) and
  an insert of N rows in blocks of 1000 through the SQL engine's C interface;
- the test network's push rate of that backlog to a reader that only counts
  frames;
- the pipeline's ratio to the raw work, and whether every text is stored once.

  /usr/bin/python3 tests/e2e/bench_catchup.py
  KORVO_BENCH_CATCHUP_N=1000,10000   sizes (default both)
  KORVO_BENCH_DECODE=<path>          the raw tool (default build/bench/bench_catchup_decode)
  KORVO_BENCH_PERF=<file prefix>     records a CPU profile of bob's catch-up (perf, <prefix>.<N>)
  KORVO_E2E_KEEP=1                   keeps the run's folder (with bob's password beside it)
Bob signs in with his password after a logout: the path the backlog takes
is the same as after a restart.
"""
import asyncio
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from base64 import b64decode
from pathlib import Path

# Run by hand from the tree: the programs and keys of the build folder
# ($KORVO_BUILD_DIR or build/) unless set already.
_build = Path(os.environ.get("KORVO_BUILD_DIR", Path(__file__).resolve().parents[2] / "build")).resolve()
os.environ.setdefault("KORVO_PROGRAM", str(_build / "clients/enterprise-app/korvo-enterprise"))
os.environ.setdefault("KORVO_ACCOUNT_MAKER", str(_build / "tests/korvo-sdk/src/runtime/KorvoTestAccountMaker"))
os.environ.setdefault("KORVO_TESTNET_KEYS", str(_build / "testnet/keys"))
os.environ.setdefault("KORVO_TESTNET_PROTO_OUT", str(_build / "tests/e2e/python"))
DECODE_TOOL = os.environ.get("KORVO_BENCH_DECODE", str(_build / "bench/bench_catchup_decode"))

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "testnet"))
from e2e_run import Run  # noqa: E402
from headless_client import Failure, end_run  # noqa: E402
from tnet import cipher, protogen  # noqa: E402

SYNC_END = re.compile(r"(SWITCHBOARD|MESSAGE SERVICE) SYNC_END: Download Sync Completed, (\d+) messages downloaded"
                      r"(?:, (\d+) milliseconds, ([-\d.e+]+) msgs/sec)?")
# Frames at most this long are no downloads (log-on, device sync, sync end).
SMALL_FRAME = 160


class LogClock(threading.Thread):
    """Watches a client's standard error from a byte offset while the sign-in
    runs (the sign-in answers only after the backlog is committed) and notes
    the wall-clock time each mark first appears, in order: the first
    downloaded message, the message service's sync end, the save after it."""

    MARKS = (b"SWITCHBOARD DOWNLOAD:", b"MESSAGE SERVICE SYNC_END", b"Save completed")

    def __init__(self, path: Path, since: int):
        super().__init__(daemon=True)
        self.path, self.offset = path, since
        self.times = []
        self.stopped = threading.Event()

    def run(self):
        pending = b""
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            while not self.stopped.is_set() and len(self.times) < len(self.MARKS):
                chunk = f.read()
                now = time.monotonic()
                if not chunk:
                    time.sleep(0.002)
                    continue
                pending += chunk
                lines = pending.split(b"\n")
                pending = lines.pop()
                for line in lines:
                    if len(self.times) < len(self.MARKS) and self.MARKS[len(self.times)] in line:
                        self.times.append(now)

    def result(self, timeout: float):
        self.join(timeout)
        self.stopped.set()
        if len(self.times) < len(self.MARKS):
            raise Failure("bob's log marks", [m.decode() for m in self.MARKS], len(self.times))
        return self.times[0], self.times[2]


def read_state(server) -> dict:
    time.sleep(0.3)  # the server writes its state at most every 100 ms
    return json.loads((server.folder / "data" / "state.json").read_text())


async def null_reader(server, device: dict, expected: int, timeout: float):
    """Logs on as the device and only counts the frames until the sync end:
    (downloads pushed, seconds from the open socket to the sync end)."""
    import websockets  # Debian's python3-websockets
    pb = protogen.load_switchboard(os.environ["KORVO_TESTNET_PROTO_OUT"]).SwitchboardMessage
    key = b64decode(device["session_key"])
    headers = {"korvo-appid": device["appid"], "korvo-user": device["uname"],
               "korvo-auth-token": device["switchboard_token"], "korvo-last-msg-id": "0"}
    url = f"ws://{server.host}:{server.port}/switchboard"
    async with websockets.connect(url, extra_headers=headers, max_size=None, ping_interval=None) as ws:
        started = time.monotonic()
        downloads = 0
        while True:
            data = await asyncio.wait_for(ws.recv(), timeout)
            if len(data) > SMALL_FRAME:
                downloads += 1
                continue
            frame = pb()
            frame.ParseFromString(cipher.decrypt(key, data) or b"")
            if frame.WhichOneof("content") == "download_message":
                downloads += 1
            elif frame.WhichOneof("content") == "sync_end":
                return downloads, time.monotonic() - started


def push_rate(server, expected: int) -> str:
    state = read_state(server)
    device = state["devices"][bob_appid(state)]
    downloads, seconds = asyncio.run(null_reader(server, device, expected, 120.0))
    return f"{downloads / max(seconds, 1e-6):.0f} msg/s ({downloads} in {seconds:.2f} s)"


def raw_figures(run) -> dict:
    """The decode tool's "name value" lines, on bob's data after he quit."""
    state = run.server.folder / "data" / "state.json"
    read_state(run.server)
    # The program keeps its files in a folder of its own under -datalocation.
    found = list(run.bob.data.glob(f"**/korvo_db.sqlite.{run.bob.user}"))
    if len(found) != 1:
        raise Failure("bob's database", "one", found)
    done = subprocess.run([DECODE_TOOL, "-datalocation", str(found[0].parent), "-user", run.bob.user,
                           "-state", str(state)], input=run.passwords["bob"] + "\n",
                          capture_output=True, text=True, timeout=1800)
    if done.returncode != 0:
        raise Failure("raw decode tool", "exit 0", f"exit {done.returncode}: {done.stderr[-1500:]}")
    return {k: float(v) for k, v in (line.split() for line in done.stdout.splitlines() if line.strip())}


def bob_appid(state: dict) -> str:
    """Bob's client device: a signed-in target of alice's stored texts (the
    other targets are the devices that made the accounts, never signed in)."""
    senders = {m["from"] for m in state["messages"].values()}
    targets = {t for m in state["messages"].values() for t in m["targets"]}
    found = [a for a, d in state["devices"].items() if a in targets and a not in senders and d.get("session_key")]
    if len(found) != 1:
        raise Failure("bob's device in the server state", "one", len(found))
    return found[0]


def measure(n: int) -> str:
    folder = Path(tempfile.mkdtemp(prefix="korvo-bench-catchup-"))
    run = Run(folder, set(), crash_texts=n, checks=set())
    try:
        run.make_accounts()
        run.step1()
        run.convo = run.alice.open(run.users["bob"])
        run.bob.open(run.users["alice"])
        since = run.bob.mark()
        run.bob.send("logout")
        run.bob.wait_event("state LOGOUT", since, 60)
        run.bob.wait_log("DATA RETENTION: bot clear.", 0, 60)
        run.bob.quit()
        texts = [f"{run.marker} catch-up {i:06d}" for i in range(n)]
        sent_at = time.monotonic()
        # The test network rewrites its whole state file as it grows, so sends slow
        # down with the backlog: allow a few per second on a loaded machine.
        run.send_texts(run.alice, run.convo, texts, timeout=max(300.0, n / 2))
        send_rate = n / (time.monotonic() - sent_at)
        run.bob.start()
        run.bob.wait_event("state INITIALIZED", timeout=60)
        offset = run.bob.log_size()
        clock = LogClock(run.bob.stderr_path, offset)
        clock.start()
        profile = None
        if os.environ.get("KORVO_BENCH_PERF"):
            # A CPU profile of bob's catch-up, for finding where the time goes.
            profile = subprocess.Popen(["perf", "record", "-F", "400", "--call-graph", "dwarf,16384", "-o", os.environ["KORVO_BENCH_PERF"] + f".{n}",
                                        "-p", str(run.bob.process.pid)], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        answer = run.bob.sign_in(run.passwords["bob"], timeout=max(90.0, n / 50))
        if answer != "state STARTED":
            raise Failure("bob: sign-in", "state STARTED", answer)
        first, end = clock.result(max(300.0, n / 10))
        if profile is not None:
            profile.send_signal(signal.SIGINT)
            profile.wait(60)
        rows = run.bob.history(run.convo, timeout=300)
        stored = [row[3] for row in rows]
        once = len(stored) == len(set(stored)) and set(stored) == set(texts)
        own = {}
        log = run.bob.stderr_path.read_text(errors="replace")[offset:]
        for match in SYNC_END.finditer(log):
            own[match.group(1)] = (int(match.group(2)), match.group(3), match.group(4))
        run.bob.quit()
        raw = raw_figures(run)
        pushed = push_rate(run.server, n)
        rate = n / max(end - first, 1e-3)
        return report(n, rate, end - first, own, raw, pushed, stored, once, send_rate)
    except Failure as failure:
        tails = "\n".join(f"--- {c.name} ---\n{c.log_tail(30)}" for c in (run.alice, run.bob))
        return f"N={n}: FAILED {failure.what}: expected {failure.expected}, seen {failure.seen}\n{tails}"
    finally:
        end_run((run.alice, run.bob), run.server)
        if os.environ.get("KORVO_E2E_KEEP"):
            # A kept run can be measured again by hand with the raw tool.
            (folder / "bob.password").write_text(run.passwords["bob"] + "\n")
            print(f"kept {folder}", flush=True)
        else:
            shutil.rmtree(folder, ignore_errors=True)


def own_text(own, topic: str, rate: float) -> str:
    if topic not in own:
        return "-"
    count, ms, per_second = own[topic]
    if not per_second:
        return f"{count} messages"
    agreement = float(per_second) / rate if rate else 0.0
    return f"{count} in {ms} ms, {float(per_second):.0f}/s ({agreement:.2f}x the pipeline)"


def report(n, rate, seconds, own, raw, pushed, stored, once, send_rate) -> str:
    decode1, decode_all, insert = raw["decode_1_per_second"], raw["decode_all_per_second"], raw["insert_per_second"]
    one_thread = 1.0 / (1.0 / decode1 + 1.0 / insert)
    lines = [
        f"N={n} ({int(raw['threads'])} cores)",
        f"  pipeline ........... {rate:.0f} msg/s (first download to saved sync end, {seconds:.2f} s; goal 1000)",
        f"  client SYNC_END .... message service {own_text(own, 'MESSAGE SERVICE', rate)}; "
        f"switchboard {own_text(own, 'SWITCHBOARD', rate)}",
        f"  raw decode ......... {decode1:.0f} msg/s on 1 thread, {decode_all:.0f} msg/s on "
        f"{int(raw['threads'])} threads ({int(raw['packets'])} packets, {int(raw['decode_failures'])} failures)",
        f"  insert (C API) ..... {insert:.0f} rows/s in blocks of 1000",
        f"  push to null reader  {pushed}",
        f"  pipeline / raw ..... {rate / one_thread:.2f}x decode+insert on 1 thread ({one_thread:.0f}/s), "
        f"{rate / decode_all:.2f}x decode on every core",
        f"  stored ............. {len(stored)}, {'each once' if once else 'NOT each once'}; "
        f"alice sent {send_rate:.0f}/s",
    ]
    return "\n".join(lines)


def main() -> int:
    sizes = [int(s) for s in os.environ.get("KORVO_BENCH_CATCHUP_N", "1000,10000").split(",") if s.strip()]
    print(f"cores: {os.cpu_count()}", flush=True)
    failed = False
    for n in sizes:
        result = measure(n)
        failed |= "FAILED" in result or "NOT each once" in result
        print(result, flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

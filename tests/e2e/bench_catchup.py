#!/usr/bin/python3
"""Catch-up benchmark, run by hand: bob is offline while alice sends N
distinct texts through her client's own sender; then bob signs in and
downloads, decodes and commits them. Prints, per N, the messages per second
from bob's first downloaded message to his saved sync end, the client's own
sync-end rates, and whether every message is stored once.

  /usr/bin/python3 tests/e2e/bench_catchup.py
  KORVO_BENCH_CATCHUP_N=1000,10000   sizes (default both)
Bob signs in with his password after a logout: the path the backlog takes
is the same as after a restart.
"""
import os
import re
import shutil
import sys
import tempfile
import time
from pathlib import Path

# Run by hand from the tree: the programs and keys of the build folder
# ($KORVO_BUILD_DIR or build/) unless set already.
_build = Path(os.environ.get("KORVO_BUILD_DIR", Path(__file__).resolve().parents[2] / "build")).resolve()
os.environ.setdefault("KORVO_PROGRAM", str(_build / "clients/enterprise-app/korvo-enterprise"))
os.environ.setdefault("KORVO_ACCOUNT_MAKER", str(_build / "tests/korvo-sdk/src/runtime/KorvoTestAccountMaker"))
os.environ.setdefault("KORVO_TESTNET_KEYS", str(_build / "testnet/keys"))
os.environ.setdefault("KORVO_TESTNET_PROTO_OUT", str(_build / "tests/e2e/python"))

sys.path.insert(0, str(Path(__file__).resolve().parent))
from e2e_run import Run  # noqa: E402
from headless_client import Failure  # noqa: E402

SYNC_END = re.compile(r"(SWITCHBOARD|MESSAGE SERVICE) SYNC_END: Download Sync Completed, (\d+) messages downloaded"
                      r"(?:, (\d+) milliseconds, ([-\d.]+) msgs/sec)?")


def first_download_and_sync_end(client, since: int, timeout: float):
    """Wall-clock times of bob's first downloaded message and of the message
    service's sync end, watched in his log (20 ms steps)."""
    _, after_first = client.wait_log("SWITCHBOARD DOWNLOAD:", since, timeout)
    first = time.monotonic()
    _, after_end = client.wait_log("MESSAGE SERVICE SYNC_END", after_first, timeout)
    return first, time.monotonic(), after_end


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
        run.send_texts(run.alice, run.convo, texts, timeout=max(300.0, n / 10))
        send_rate = n / (time.monotonic() - sent_at)
        run.bob.start()
        run.bob.wait_event("state INITIALIZED", timeout=60)
        offset = run.bob.log_size()
        answer = run.bob.sign_in(run.passwords["bob"])
        if answer != "state STARTED":
            raise Failure("bob: sign-in", "state STARTED", answer)
        first, end, _ = first_download_and_sync_end(run.bob, offset, max(300.0, n / 10))
        rows = run.bob.history(run.convo, timeout=300)
        stored = [row[3] for row in rows]
        once = len(stored) == len(set(stored)) and set(stored) == set(texts)
        own = {}
        log = run.bob.stderr_path.read_text(errors="replace")[offset:]
        for match in SYNC_END.finditer(log):
            own[match.group(1)] = f"{match.group(2)} in {match.group(3)} ms, {match.group(4)}/s"
        rate = n / max(end - first, 1e-3)
        return (f"N={n}: pipeline {rate:.0f} msg/s (first download to saved sync end, {end - first:.2f} s); "
                f"client: switchboard {own.get('SWITCHBOARD', '-')}, message service "
                f"{own.get('MESSAGE SERVICE', '-')}; stored {len(stored)}, "
                f"{'each once' if once else 'NOT each once'}; alice sent {send_rate:.0f}/s")
    except Failure as failure:
        tails = "\n".join(f"--- {c.name} ---\n{c.log_tail(30)}" for c in (run.alice, run.bob))
        return f"N={n}: FAILED {failure.what}: expected {failure.expected}, seen {failure.seen}\n{tails}"
    finally:
        for client in (run.alice, run.bob):
            try:
                client.quit(timeout=20)
            except Exception:  # noqa: BLE001 - the figures are already taken
                pass
        run.server.stop()
        shutil.rmtree(folder, ignore_errors=True)


def main() -> int:
    sizes = [int(s) for s in os.environ.get("KORVO_BENCH_CATCHUP_N", "1000,10000").split(",") if s.strip()]
    print(f"cores: {os.cpu_count()}", flush=True)
    failed = False
    for n in sizes:
        result = measure(n)
        failed |= "FAILED" in result
        print(result, flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

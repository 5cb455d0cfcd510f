#!/usr/bin/python3
"""Send benchmark, run by hand: alice and bob register, bob stays online,
alice writes N distinct texts at once and waits for every completion.
Prints the texts per second from the first send line to the last "sent"
event, and how long bob takes to hold them all.

  /usr/bin/python3 tests/e2e/bench_send.py
  KORVO_BENCH_SEND_N=1000,5000   sizes (default 5000)
  KORVO_BENCH_SEND_OFFLINE=1     bob is offline while alice sends
"""
import os
import sys
import tempfile
import time
from pathlib import Path

_build = Path(os.environ.get("KORVO_BUILD_DIR", Path(__file__).resolve().parents[2] / "build")).resolve()
os.environ.setdefault("KORVO_PROGRAM", str(_build / "clients/enterprise-app/korvo-enterprise"))
os.environ.setdefault("KORVO_ACCOUNT_MAKER", str(_build / "tests/korvo-sdk/src/runtime/KorvoTestAccountMaker"))
os.environ.setdefault("KORVO_TESTNET_KEYS", str(_build / "testnet/keys"))
os.environ.setdefault("KORVO_TESTNET_PROTO_OUT", str(_build / "tests/e2e/python"))

sys.path.insert(0, str(Path(__file__).resolve().parent))
from e2e_run import Run  # noqa: E402
from headless_client import Failure, end_run, keep_or_remove  # noqa: E402


def measure(n: int, offline: bool) -> str:
    folder = Path(tempfile.mkdtemp(prefix="korvo-bench-send-"))
    run = Run(folder, set(), crash_texts=n, checks=set())
    try:
        run.make_accounts()
        run.step1()
        run.convo = run.alice.open(run.users["bob"])
        run.bob.open(run.users["alice"])
        if offline:
            run.bob.quit()
        texts = [f"{run.marker} send {i:06d}" for i in range(n)]
        started = time.monotonic()
        run.send_texts(run.alice, run.convo, texts, timeout=max(300.0, n / 5))
        seconds = time.monotonic() - started
        held = ""
        if not offline:
            run.wait_stored(run.bob, n, timeout=max(120.0, n / 20))
            held = f"; bob holds all {time.monotonic() - started:.1f} s after the first send"
        return f"N={n}: {n / seconds:.0f} texts/s ({seconds:.1f} s to the last 'sent'){held}"
    finally:
        end_run((run.alice, run.bob), run.server)
        keep_or_remove(folder)


def main() -> int:
    sizes = [int(s) for s in os.environ.get("KORVO_BENCH_SEND_N", "5000").split(",") if s.strip()]
    offline = os.environ.get("KORVO_BENCH_SEND_OFFLINE") == "1"
    try:
        for n in sizes:
            print(measure(n, offline), flush=True)
    except Failure as failure:
        print(f"FAILED {failure.what}: expected {failure.expected}, seen {failure.seen}", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

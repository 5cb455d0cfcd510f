#!/usr/bin/python3
"""Starts and stops the shared test network server for CTest, and runs a test
with its URL in KORVO_TESTNET_URL.

  fixture.py start <dir> <keys>   fresh data, server in the background
  fixture.py stop <dir>           SIGTERM, wait, report
  fixture.py run <dir> -- cmd...  cmd with KORVO_TESTNET_URL set
"""
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def start(folder: Path, keys: Path) -> int:
    stop(folder, quiet=True)
    shutil.rmtree(folder / "data", ignore_errors=True)
    folder.mkdir(parents=True, exist_ok=True)
    url_file = folder / "url"
    if url_file.exists():
        url_file.unlink()
    args = [sys.executable, str(HERE / "server.py"), "--data", str(folder / "data"),
            "--keys", str(keys), "--url-file", str(url_file)]
    if os.environ.get("KORVO_TESTNET_PROTO_OUT"):
        args += ["--proto-out", os.environ["KORVO_TESTNET_PROTO_OUT"]]
    log = open(folder / "server.log", "ab")
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=log, start_new_session=True)
    (folder / "pid").write_text(str(process.pid))
    deadline = time.monotonic() + 60
    while not url_file.exists():
        if process.poll() is not None or time.monotonic() > deadline:
            print((folder / "server.log").read_text(), file=sys.stderr)
            return 1
        time.sleep(0.05)
    print("testnet server at", url_file.read_text().strip())
    return 0


def stop(folder: Path, quiet=False) -> int:
    pid_file = folder / "pid"
    if not pid_file.exists():
        return 0
    pid = int(pid_file.read_text())
    pid_file.unlink()
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return 0
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            if not quiet:
                print("testnet server stopped")
            return 0
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    print("testnet server did not stop on SIGTERM", file=sys.stderr)
    return 1


def run(folder: Path, command) -> int:
    url_file = folder / "url"
    if not url_file.exists():
        print("testnet server is not running", file=sys.stderr)
        return 1
    env = dict(os.environ, KORVO_TESTNET_URL=url_file.read_text().strip())
    return subprocess.call(command, env=env)


def main(argv) -> int:
    if len(argv) >= 3 and argv[0] == "start":
        return start(Path(argv[1]), Path(argv[2]))
    if len(argv) == 2 and argv[0] == "stop":
        return stop(Path(argv[1]))
    if len(argv) >= 4 and argv[0] == "run" and argv[2] == "--":
        return run(Path(argv[1]), argv[3:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""Runs the local test network server until SIGTERM or SIGINT.

Prints its base URL on the first line of standard output (and into --url-file)
once it listens. The data folder is kept when it stops.
"""
import argparse
import asyncio
import logging
import os
import signal
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from tnet.app import Server  # noqa: E402


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--data", required=True, type=Path, help="state folder, kept across runs")
    parser.add_argument("--keys", required=True, type=Path,
                        help="folder of the three RSA key pairs (made when missing)")
    parser.add_argument("--port", type=int, default=0, help="loopback port; 0 picks a free one")
    parser.add_argument("--tls", action="store_true", help="serve HTTPS and WSS")
    parser.add_argument("--url-file", type=Path, help="file to write the base URL into")
    parser.add_argument("--proto-out", type=Path, help="folder for the generated protobuf module")
    parser.add_argument("--verbose", action="store_true")
    return parser.parse_args(argv)


async def run(args) -> None:
    server = Server(args.data, args.keys, args.port, args.tls, args.proto_out)
    await server.start()
    loop = asyncio.get_running_loop()
    stopping = asyncio.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stopping.set)
    if args.url_file:
        tmp = args.url_file.with_suffix(".tmp")
        tmp.write_text(server.url + "\n")
        os.replace(tmp, args.url_file)
    print(server.url, flush=True)
    await stopping.wait()
    await server.stop()
    if args.url_file and args.url_file.exists():
        args.url_file.unlink()


def main(argv=None) -> int:
    args = parse_args(argv if argv is not None else sys.argv[1:])
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.INFO,
                        format="%(asctime)s %(levelname)s %(message)s", stream=sys.stderr)
    logging.getLogger("websockets").setLevel(logging.WARNING)
    asyncio.run(run(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""sb_sender.py URL TARGET_APPID COUNT: a fresh user and device of the local
test network log on to the switchboard and send COUNT messages to the device
TARGET_APPID, then wait for their confirmations; prints the count sent."""
import sys
from pathlib import Path
from types import SimpleNamespace

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "tests" / "testnet" / "tests"))
import tnclient  # noqa: E402


def main():
    url, target, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    net = tnclient.Net(url)
    device = tnclient.User(net).new_device()
    device.login()
    link = device.link()
    link.log_on()
    link.burst(count, [SimpleNamespace(appid=target)])
    link.close()
    print(count)


if __name__ == "__main__":
    main()

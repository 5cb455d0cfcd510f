#!/usr/bin/python3
"""Registers a fresh user and device on the test network and logs it in.

    testnet_device.py BASE_URL [CA_FILE]

Prints {"uname", "appid", "session_key"} (the key Base64, as the server
keeps it) as JSON, for a client test that then talks in that session.
"""
import base64
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "tests" / "testnet" / "tests"))
from tnclient import Net, User  # noqa: E402

net = Net(sys.argv[1], ca_file=Path(sys.argv[2]) if len(sys.argv) > 2 else None)
device = User(net).new_device()
device.login()
json.dump({"uname": device.user.uname, "appid": device.appid,
           "session_key": base64.b64encode(device.session_key).decode()}, sys.stdout)

#!/usr/bin/python3
"""Helper of the device-linking tests on the local test network.

device_link_net.py BASE_URL NAME: registers the user NAME under the client's
id hash of the name (SHA-256 over 11759 copies of its UTF-8, hex), the hash a
new device announces on its socket, with one device and logs it in; prints
{"uname", "appid", "session_key"} (the key Base64) as JSON.
"""
import hashlib
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "tests" / "testnet" / "tests"))
import tnclient  # noqa: E402


def main(url: str, name: str) -> int:
    user = tnclient.User(tnclient.Net(url), name=name)
    user.uname = hashlib.sha256(name.encode("utf-8") * 11759).hexdigest()
    device = user.new_device()
    receipt = device.login()
    if not isinstance(receipt, dict):
        print(f"login answered {receipt}", file=sys.stderr)
        return 1
    print(json.dumps({"uname": user.uname, "appid": device.appid,
                      "session_key": tnclient.b64(device.session_key)}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

#!/usr/bin/python3
"""Helpers of the user validation tests on the local test network.

validation_net.py user URL NAME DEVICES [UNAME]: registers the user NAME (under
UNAME, else the id hash of the name) with DEVICES devices, each with its own node key signed by the user's root key and a
fallback message key signed by the node key; prints {"uname", "name",
"skey", "devices": [{"appid", "devid2"}]} as JSON.

validation_net.py salted SALT_HEX TEXT...: prints, one a line, the salted
identifier hash of each text: SHA-256 over 10 copies of its UTF-8 followed by
the salt (an implementation of its own, to hold the client's against)."""
import hashlib
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "tests" / "testnet" / "tests"))
import tnclient  # noqa: E402


def user(url: str, name: str, devices: int, uname: str = None) -> int:
    person = tnclient.User(tnclient.Net(url), name=name)
    # Known by the id hash a client searching for the name sends, unless told.
    person.uname = uname or hashlib.sha256(name.encode("utf-8") * 11759).hexdigest()
    made = [person.new_device() for _ in range(devices)]
    print(json.dumps({"uname": person.uname, "name": person.name,
                      "skey": tnclient.b64(tnclient.ec_public(person.root)),
                      "devices": [{"appid": d.appid, "devid2": d.devid2} for d in made]}))
    return 0


def salted(salt_hex: str, texts) -> int:
    salt = bytes.fromhex(salt_hex)
    for text in texts:
        print(hashlib.sha256((text.encode("utf-8") + salt) * 10).hexdigest())
    return 0


def main() -> int:
    if sys.argv[1] == "user":
        return user(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] if len(sys.argv) > 5 else None)
    if sys.argv[1] == "salted":
        return salted(sys.argv[2], sys.argv[3:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())

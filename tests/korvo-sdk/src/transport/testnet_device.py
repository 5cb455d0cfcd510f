#!/usr/bin/python3
"""Helpers of the client's tests on the local test network.

testnet_device.py BASE_URL [CA_FILE]: registers a fresh user and device and
logs it in; prints {"uname", "appid", "session_key"} (the key Base64, as the
server keeps it) as JSON, for a client test that then talks in that session.

testnet_device.py device URL NODE: registers and signs in one device whose
node public key (Base64) is the client's own, so that the server checks the
client's key signatures; prints the same JSON.

testnet_device.py salt URL UNAME: asks for the registration salt of a user
name, out of session, as a client of its own; prints the salt."""
import json
import sys
from base64 import b64decode, b64encode
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "tests" / "testnet" / "tests"))
import tnclient  # noqa: E402


class ClientNodeDevice(tnclient.Device):
    """A device whose registration names a given node public key."""

    def __init__(self, user, node_public: bytes):
        super().__init__(user)
        self.node_public = node_public

    def registration(self) -> dict:
        fields = super().registration()
        fields["blobe"] = tnclient.b64(self.node_public)
        fields["blobf"] = tnclient.b64(tnclient.ec_sign(self.user.root, self.node_public))
        return fields


def salt(url: str, uname: str) -> int:
    status, reply, _ = tnclient.Net(url).out_of_session("/registerUserCheck.php", {"uname": uname, "salt": 1})
    if status != 200 or not isinstance(reply, dict):
        print(f"salt request answered {status} {reply}", file=sys.stderr)
        return 1
    print(reply["salt"])
    return 0


def client_node_device(url: str, node: bytes) -> int:
    user = tnclient.User(tnclient.Net(url))
    device = ClientNodeDevice(user, node)
    code = device.register()
    if code != 0:
        print(f"registration answered {code}", file=sys.stderr)
        return 1
    receipt = device.login()
    if not isinstance(receipt, dict):
        print(f"login answered {receipt}", file=sys.stderr)
        return 1
    print(json.dumps({"uname": user.uname, "appid": device.appid,
                      "session_key": tnclient.b64(device.session_key)}))
    return 0


def fresh_device(url: str, ca_file) -> int:
    net = tnclient.Net(url, ca_file=Path(ca_file) if ca_file else None)
    device = tnclient.User(net).new_device()
    device.login()
    json.dump({"uname": device.user.uname, "appid": device.appid,
               "session_key": b64encode(device.session_key).decode()}, sys.stdout)
    return 0


def main() -> int:
    if sys.argv[1] == "salt":
        return salt(sys.argv[2], sys.argv[3])
    if sys.argv[1] == "device":
        return client_node_device(sys.argv[2], b64decode(sys.argv[3]))
    return fresh_device(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)


if __name__ == "__main__":
    sys.exit(main())

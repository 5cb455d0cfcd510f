"""Registers and signs in one device on the local test network whose node
public key is the client's own, so that the server checks the client's key
signatures. Arguments: the server's base URL and the Base64 node public key.
Prints {"uname", "appid", "session_key"} (the key Base64) as one JSON line."""
import json
import sys
from base64 import b64decode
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


def main() -> int:
    url, node = sys.argv[1], b64decode(sys.argv[2])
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


if __name__ == "__main__":
    sys.exit(main())

"""Checks message key signatures as the server does: reads {"node": base64 of
the device's node public key, "keys": [{"eccid", "eccpub", "eccsig"}...]} on
standard input and prints the eccid of every key whose signature does not
verify, one per line. Uses the local test network's signature check."""
import json
import sys
from base64 import b64decode
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "tests" / "testnet"))
from tnet import ecsig  # noqa: E402

request = json.load(sys.stdin)
node = b64decode(request["node"])
bad = [str(k["eccid"]) for k in request["keys"]
       if not ecsig.verify(node, b64decode(k["eccsig"]), b64decode(k["eccpub"]))]
print("\n".join(bad))
print("checked", len(request["keys"]))

"""Independent reference for the identifier hashes.

Usage: id_hash_reference.py <probe> <salt as hex>

The probe prints computeIdHash and computeSaltedIdHash of each argument.
Here the same values are formed from the construction itself: SHA-256 over
N back-to-back copies of the UTF-8 text (11759 copies, no salt) and over 10
copies of UTF-8 text followed by the fixed salt.
"""

import hashlib
import subprocess
import sys

NAMES = [
    "",
    "alice",
    "Alice.Smith@example.com",
    "J\u00fcrgen.M\u00fcller",  # Latin-1 letters: must hash as UTF-8
    "\u674e\u5c0f\u9f99",
    "emoji \U0001F642",
    "x" * 300,
    "100000",
]


def id_hash(text):
    return hashlib.sha256(text.encode("utf-8") * 11759).hexdigest()


def salted_id_hash(text, salt):
    return hashlib.sha256((text.encode("utf-8") + salt) * 10).hexdigest()


def main():
    probe, salt_hex = sys.argv[1], sys.argv[2]
    salt = bytes.fromhex(salt_hex)
    if len(salt) != 31:
        print("salt must be 31 bytes")
        return 1
    out = subprocess.run([probe] + NAMES, check=True, capture_output=True, text=True).stdout
    lines = out.splitlines()
    if len(lines) != len(NAMES):
        print(f"probe printed {len(lines)} lines for {len(NAMES)} names")
        return 1
    failed = 0
    for name, line in zip(NAMES, lines):
        got_id, got_salted = line.split("\t")
        if got_id != id_hash(name):
            print(f"computeIdHash differs for {name!r}: {got_id}")
            failed += 1
        if got_salted != salted_id_hash(name, salt):
            print(f"computeSaltedIdHash differs for {name!r}: {got_salted}")
            failed += 1
    checks = 2 * len(NAMES)
    print(f"{checks - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

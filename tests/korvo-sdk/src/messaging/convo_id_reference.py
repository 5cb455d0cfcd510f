"""Independent reference for member-derived conversation identifiers.

Usage: convo_id_reference.py <probe> <member salt as hex>

The identifier of a set of server id hashes (the self user's included) is
SHA-256 over 11759 back-to-back copies of the sorted, concatenated hashes
followed by the member salt, written as lower-case hex.
"""

import hashlib
import subprocess
import sys

CASES = [
    ["a1b2", "c3d4"],
    ["c3d4", "a1b2"],  # order given does not matter
    ["Zeta", "alpha", "Beta"],  # code-unit order: upper case first
    ["same", "same", "other"],  # duplicates count
    ["0" * 64, "f" * 64],
]


def reference(hashes, salt):
    block = "".join(sorted(hashes)).encode("utf-8") + salt
    return hashlib.sha256(block * 11759).hexdigest()


def main():
    probe, salt_hex = sys.argv[1], sys.argv[2]
    salt = bytes.fromhex(salt_hex)
    if len(salt) != 17:
        print("member salt must be 17 bytes")
        return 1
    args = [",".join(case) for case in CASES]
    lines = subprocess.run([probe] + args, capture_output=True, text=True, check=True).stdout.split()
    failed = 0
    for case, got in zip(CASES, lines):
        want = reference(case, salt)
        if got != want:
            print("MISMATCH", case, got, want)
            failed += 1
    if len(lines) != len(CASES):
        print("probe printed", len(lines), "lines for", len(CASES), "cases")
        failed += 1
    if lines[0] != lines[1]:
        print("the two sides differ")
        failed += 1
    print("checked", len(CASES), "identifiers")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""Prints BSON documents made by an independent encoder, one per line:
<name> <hex>. Run with Debian's python3 (python3-bson)."""
import datetime

from bson import BSON, Int64, Binary

DOCS = {
    "scalars": {"t": True, "f": False, "i": 7, "l": Int64(7), "d": 1.5, "s": "x"},
    "nested arrays": {"a": [[1, 2], [3]]},
    "array of one document": {"a": [{"k": "v"}]},
    "skipped types only": {"when": datetime.datetime(2020, 1, 1), "nothing": None},
    "empty": {},
    "binary and nested": {"b": Binary(b"\x00\x01\xff", 0), "m": {"n": {"s": "Grüße"}}},
    "duplicate keys": None,
}


def main():
    for name, doc in DOCS.items():
        if doc is None:
            continue
        print(name.replace(" ", "_"), BSON.encode(doc).hex())
    # Two elements with one key: raw bytes, since a dict cannot hold both.
    body = b"\x10k\x00\x01\x00\x00\x00" + b"\x10k\x00\x02\x00\x00\x00"
    raw = (len(body) + 5).to_bytes(4, "little") + body + b"\x00"
    print("duplicate_keys", raw.hex())

    # Damaged copies of the scalars: the outer frame stays intact.
    good = bytearray(BSON.encode(DOCS["scalars"]))
    print("truncated", bytes(good[:-1]).hex())
    bad_type = bytearray(good)
    bad_type[bad_type.index(b"\x12l\x00")] = 0x7E  # the 64-bit element's type
    print("bad_type_mid", bytes(bad_type).hex())
    bad_len = bytearray(good)
    at = bad_len.index(b"\x02s\x00") + 3
    bad_len[at:at + 4] = (100).to_bytes(4, "little")  # string runs past the end
    print("string_past_end", bytes(bad_len).hex())


main()

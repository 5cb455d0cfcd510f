"""Reads a sealed contact backup the way another client would.

Usage: contact_backup_reader.py <remote storage key, hex> <blob file> <proto dir>

Opens the blob ([0][IV 12][tag 16][cipher text], AES-256-GCM) with the
remote storage key, parses it as a ContactBackup record and prints it as
JSON: the header and each contact with the fields it carries.
"""
import importlib
import json
import subprocess
import sys
import tempfile
from pathlib import Path

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def load_module(proto_dir, out_dir):
    subprocess.run(["protoc", f"-I{proto_dir}", f"--python_out={out_dir}",
                    str(Path(proto_dir) / "ContactBackup.proto")], check=True)
    sys.path.insert(0, out_dir)
    return importlib.import_module("ContactBackup_pb2")


def open_blob(key, blob):
    if len(blob) < 29 or blob[0] != 0:
        raise ValueError("not an AES-256-GCM result")
    iv, tag, text = blob[1:13], blob[13:29], blob[29:]
    return AESGCM(key).decrypt(iv, text + tag, None)


def contact_fields(contact):
    out = {}
    for field, value in contact.ListFields():
        out[field.name] = value.hex() if isinstance(value, bytes) else value
    return out


def main():
    key = bytes.fromhex(sys.argv[1])
    blob = Path(sys.argv[2]).read_bytes()
    with tempfile.TemporaryDirectory() as out_dir:
        module = load_module(sys.argv[3], out_dir)
        record = module.ContactBackup()
        record.ParseFromString(open_blob(key, blob))
    print(json.dumps({
        "version": record.version,
        "platformName": record.platformName,
        "platformVersion": record.platformVersion,
        "contacts": [contact_fields(c) for c in record.contacts],
    }, ensure_ascii=False))


if __name__ == "__main__":
    main()

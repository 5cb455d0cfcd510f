"""Reads a password registration as the server would, independently of the
client's code: unwraps the body key with the server's RSA key, opens the
AES-256-GCM body, compares it with the plain JSON the client kept, verifies
the two P-521 signatures, checks "blobr" byte for byte and opens "sync_mask"
with the openssl command line.

Usage: check_registration.py <server private key pem> <folder>
The folder holds json_secure, json_id, plain.json and sync_key.hex.
"""
import base64
import json
import os
import subprocess
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as handle:
        return handle.read()


def open_cipher_result(key33, blob):
    # [cipher id 0][12-byte IV][16-byte tag][cipher text]
    if key33[0] != 0 or blob[0] != 0:
        fail("not AES-256-GCM")
    iv, tag, text = blob[1:13], blob[13:29], blob[29:]
    return AESGCM(key33[1:33]).decrypt(iv, text + tag, None)


def verify(public_blob, signature_blob, data):
    # Public key: curve id 0, then the uncompressed point. Signature: byte 0
    # (curve << 4 | digest id, 3 = SHA-512), byte 1 the pad count, then DER.
    if public_blob[0] != 0 or signature_blob[0] != 0x03:
        return False
    key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP521R1(), public_blob[1:])
    der = signature_blob[2 + signature_blob[1]:]
    try:
        key.verify(der, data, ec.ECDSA(hashes.SHA512()))
        return True
    except InvalidSignature:
        return False


def main():
    pem_path, folder = sys.argv[1], sys.argv[2]
    with open(pem_path, "rb") as handle:
        private = serialization.load_pem_private_key(handle.read(), password=None)
    members = json.loads(read(folder, "json_id"))
    key = None
    for name, wrapped in sorted(members.items()):
        try:
            key = private.decrypt(base64.b64decode(wrapped), padding.PKCS1v15())
            break
        except ValueError:
            continue
    if key is None or len(key) != 33:
        fail("no body key opens")
    body = json.loads(open_cipher_result(key, base64.b64decode(read(folder, "json_secure"))))
    plain = json.loads(read(folder, "plain.json"))
    if body != plain:
        fail("the body differs from the JSON the client built")

    b64 = base64.b64decode
    if not verify(b64(body["blobs"]), b64(body["blobf"]), b64(body["blobe"])):
        fail("blobf does not verify over blobe with blobs")
    ecc = body["ecckey"]
    if ecc["eccid"] != 100000 or not verify(b64(body["blobe"]), b64(ecc["eccsig"]), b64(ecc["eccpub"])):
        fail("the fallback key's signature does not verify with blobe")
    if b64(body["blobr"]) != bytes(500) or body["blobr"] != "A" * 667 + "=":
        fail("blobr is not 500 zero bytes")
    if body["platform"] != "4" or not isinstance(body["product"], int):
        fail("platform or product")

    mask = b64(body["sync_mask"])
    sync_key = read(folder, "sync_key.hex").decode().strip()
    plain_mask = subprocess.run(
        ["openssl", "enc", "-d", "-aes-256-cfb1", "-nopad", "-K", sync_key, "-iv", mask[:16].hex()],
        input=mask[16:], capture_output=True, check=True).stdout
    if not plain_mask.startswith(body["uname"].encode()) or len(plain_mask) != 64 + 32:
        fail("sync_mask does not open to the user-name hash")
    print("registration checked")


if __name__ == "__main__":
    main()

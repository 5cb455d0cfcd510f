"""Opens what a device-link authorization object made, independently of the
client's code: ECDH on P-521, HKDF-SHA-512 (no salt, the user hash as info,
32 bytes) and AES-256-GCM for a keys message, and the verification code
(HKDF-SHA-512 of the shared secret with the code's label, 32 bytes, as
Crockford base-32).

Usage: check_device_link.py <folder>
The folder holds receiver.der (the receiving side's RFC 5915 private key),
sender.pub (the sending side's serialised public key: curve id byte, then the
uncompressed point), sealed.bin (the serialised cipher result), plain.bin (the
expected plaintext), user_hash.txt, label.txt and code.txt (the code the
client computed between sender.pub and receiver.der).
"""
import os
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as handle:
        return handle.read()


def base32(data):
    bits = "".join(format(byte, "08b") for byte in data)
    bits += "0" * (-len(bits) % 5)
    return "".join(ALPHABET[int(bits[i:i + 5], 2)] for i in range(0, len(bits), 5))


def hkdf(secret, info, length=32):
    return HKDF(algorithm=hashes.SHA512(), length=length, salt=None, info=info).derive(secret)


def main(folder):
    receiver = serialization.load_der_private_key(read(folder, "receiver.der"), password=None)
    sender_bytes = read(folder, "sender.pub")
    sender = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP521R1(), sender_bytes[1:])
    secret = receiver.exchange(ec.ECDH(), sender)

    sealed = read(folder, "sealed.bin")
    if sealed[0] != 0:
        fail("cipher id %d is not AES-256-GCM" % sealed[0])
    iv, tag, body = sealed[1:13], sealed[13:29], sealed[29:]
    key = hkdf(secret, read(folder, "user_hash.txt"))
    plain = AESGCM(key).decrypt(iv, body + tag, None)
    if plain != read(folder, "plain.bin"):
        fail("plaintext differs")

    code = base32(hkdf(secret, read(folder, "label.txt")))
    if len(code) != 52 or code != read(folder, "code.txt").decode():
        fail("verification code differs: %s" % code)
    print("device link checked")


if __name__ == "__main__":
    main(sys.argv[1])

"""P-521 public keys and signatures in the client's serialised forms.

Public key: byte 0 is the curve id (0), then the uncompressed SEC 1 point.
Signature: byte 0 is (curve id << 4) | digest id, byte 1 the count n of zero
pad bytes that follow, then the DER signature.
"""
from typing import Optional

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec

DIGESTS = {1: hashes.SHA256, 2: hashes.SHA384, 3: hashes.SHA512}


def load_public(blob: bytes) -> Optional[ec.EllipticCurvePublicKey]:
    if len(blob) < 2 or blob[0] != 0:
        return None
    try:
        return ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP521R1(), bytes(blob[1:]))
    except ValueError:
        return None


def verify(public_blob: bytes, signature_blob: bytes, data: bytes) -> bool:
    """True when signature_blob is a valid signature of data by public_blob."""
    key = load_public(public_blob)
    if key is None or len(signature_blob) < 3:
        return False
    digest = DIGESTS.get(signature_blob[0] & 0x0F)
    pad = signature_blob[1]
    if digest is None or signature_blob[0] >> 4 != 0 or pad + 2 >= len(signature_blob):
        return False
    try:
        key.verify(bytes(signature_blob[pad + 2:]), data, ec.ECDSA(digest()))
        return True
    except (InvalidSignature, ValueError):
        return False

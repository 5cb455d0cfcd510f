"""Serialised cipher keys and cipher results, and AES-256-GCM over them.

A cipher key is [id][key bytes]; a cipher result is [id][iv][tag][cipher text]
for an authenticated cipher and [id][iv][cipher text] otherwise.
"""
import os
from dataclasses import dataclass
from typing import Optional

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

AES256_GCM = 0
AES256_CTR = 1


@dataclass(frozen=True)
class Cipher:
    cipher_id: int
    key_len: int
    iv_len: int
    tag_len: int

    @property
    def authenticated(self) -> bool:
        return self.tag_len > 0


CIPHERS = {
    AES256_GCM: Cipher(AES256_GCM, 32, 12, 16),
    AES256_CTR: Cipher(AES256_CTR, 32, 16, 0),
}


@dataclass
class CipherResult:
    cipher: Cipher
    iv: bytes
    tag: bytes
    text: bytes

    def serialize(self) -> bytes:
        return bytes([self.cipher.cipher_id]) + self.iv + self.tag + self.text


def parse_key(blob: bytes) -> Optional[tuple]:
    """(cipher, raw key) of a serialised cipher key, or None."""
    if len(blob) < 2 or blob[0] not in CIPHERS:
        return None
    cipher = CIPHERS[blob[0]]
    if len(blob) < 1 + cipher.key_len:
        return None
    return cipher, bytes(blob[1:1 + cipher.key_len])


def parse_result(blob: bytes) -> Optional[CipherResult]:
    """The cipher result held by blob, or None when it is malformed."""
    if not blob or blob[0] not in CIPHERS:
        return None
    cipher = CIPHERS[blob[0]]
    header = 1 + cipher.iv_len + cipher.tag_len
    if len(blob) < header:
        return None
    iv = bytes(blob[1:1 + cipher.iv_len])
    tag = bytes(blob[1 + cipher.iv_len:header])
    return CipherResult(cipher, iv, tag, bytes(blob[header:]))


def new_key() -> bytes:
    """A fresh serialised AES-256-GCM key (33 bytes)."""
    return bytes([AES256_GCM]) + os.urandom(32)


def encrypt(key: bytes, data: bytes, iv: Optional[bytes] = None) -> bytes:
    """Serialised AES-256-GCM cipher result of data under a serialised key."""
    parsed = parse_key(key)
    if parsed is None or parsed[0].cipher_id != AES256_GCM:
        raise ValueError("not an AES-256-GCM key")
    iv = iv if iv is not None else os.urandom(12)
    sealed = AESGCM(parsed[1]).encrypt(iv, data, None)
    return CipherResult(parsed[0], iv, sealed[-16:], sealed[:-16]).serialize()


def decrypt(key: bytes, blob: bytes) -> Optional[bytes]:
    """Plain bytes of an AES-256-GCM cipher result, or None when it does not open.

    Only authenticated results under a GCM key are accepted, so a result whose
    tag was altered, or an unauthenticated one, is refused.
    """
    parsed = parse_key(key) if key else None
    result = parse_result(blob) if blob else None
    if parsed is None or result is None:
        return None
    if parsed[0].cipher_id != AES256_GCM or result.cipher.cipher_id != AES256_GCM:
        return None
    try:
        return AESGCM(parsed[1]).decrypt(result.iv, result.text + result.tag, None)
    except InvalidTag:
        return None

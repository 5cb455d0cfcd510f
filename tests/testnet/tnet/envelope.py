"""The request envelope: a multipart form of "json_secure" and "json_id".

Out of session, "json_id" is a JSON object of "secure<n>key" members, each the
per-request key wrapped with RSA (PKCS#1 v1.5) for one server key; the reply
is encrypted under that per-request key. In session, "json_id" is the app id
and the device's session key is used both ways.
"""
import base64
import binascii
import json
import re
from typing import Dict, List, Optional

from cryptography.hazmat.primitives.asymmetric import padding

from . import cipher

_BOUNDARY = re.compile(r'boundary=(?:"([^"]+)"|([^;\s]+))', re.IGNORECASE)
_NAME = re.compile(r'name=(?:"([^"]*)"|([^;\s]+))', re.IGNORECASE)


def parse_multipart(content_type: str, body: bytes) -> Optional[Dict[str, bytes]]:
    """Parts of a multipart/form-data body by name, or None when it is not one."""
    if not content_type or "multipart/" not in content_type.lower():
        return None
    match = _BOUNDARY.search(content_type)
    if not match:
        return None
    delimiter = b"--" + (match.group(1) or match.group(2)).encode("latin-1")
    parts: Dict[str, bytes] = {}
    for chunk in body.split(delimiter)[1:]:
        if chunk.startswith(b"--"):
            break
        if chunk.startswith(b"\r\n"):
            chunk = chunk[2:]
        head, sep, content = chunk.partition(b"\r\n\r\n")
        if not sep:
            continue
        if content.endswith(b"\r\n"):
            content = content[:-2]
        for line in head.split(b"\r\n"):
            name, _, value = line.decode("latin-1").partition(":")
            if name.strip().lower() == "content-disposition":
                found = _NAME.search(value)
                if found:
                    parts[found.group(1) if found.group(1) is not None else found.group(2)] = content
    return parts


def b64decode(text) -> bytes:
    """Standard Base64, tolerant of missing padding and stray whitespace."""
    if isinstance(text, str):
        text = text.encode("latin-1", "ignore")
    text = re.sub(rb"[^A-Za-z0-9+/]", b"", text)
    text += b"=" * (-len(text) % 4)
    try:
        return base64.b64decode(text)
    except binascii.Error:
        return b""


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


def unwrap_request_key(json_id: bytes, private_keys: List) -> Optional[bytes]:
    """The per-request key of an out-of-session envelope, unwrapped with any of
    the server's private keys; None when no member opens under any key."""
    try:
        members = json.loads(json_id.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None
    if not isinstance(members, dict):
        return None
    for name in sorted(members):
        if not re.fullmatch(r"secure\d+key", name) or not isinstance(members[name], str):
            continue
        wrapped = b64decode(members[name])
        for key in private_keys:
            try:
                unwrapped = key.decrypt(wrapped, padding.PKCS1v15())
            except ValueError:
                continue
            if cipher.parse_key(unwrapped) is not None:
                return unwrapped
    return None


def open_body(key: bytes, json_secure: bytes) -> Optional[dict]:
    """The request JSON object sealed in "json_secure" under key.

    An empty "json_secure" is an empty object (a request without fields).
    None when the body does not decrypt or is not a JSON object.
    """
    if not json_secure.strip():
        return {}
    plain = cipher.decrypt(key, b64decode(json_secure))
    if plain is None:
        return None
    try:
        text = plain.decode("utf-8")
    except UnicodeDecodeError:
        text = plain.decode("latin-1")
    try:
        value = json.loads(text)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def seal_reply(key: bytes, value) -> bytes:
    """A JSON reply as the raw cipher result under key."""
    return cipher.encrypt(key, json.dumps(value, separators=(",", ":")).encode("utf-8"))

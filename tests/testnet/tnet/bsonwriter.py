"""A small BSON encoder for the few replies that are binary JSON documents.

Written here rather than taken from a BSON library, so that the tests can read
the replies with an independent decoder. Python values map to: str -> UTF-8
string, bool -> boolean, int -> 32-bit integer when it fits, else 64-bit,
float -> double, bytes -> binary (generic subtype), None -> null,
dict -> embedded document, list or tuple -> array.
"""
import struct

INT32 = range(-2**31, 2**31)
INT64 = range(-2**63, 2**63)


def encode(document: dict) -> bytes:
    """The BSON bytes of a document; ValueError for a value it cannot hold."""
    if not isinstance(document, dict):
        raise ValueError("a BSON document is an object")
    return _document(document.items())


def _document(items) -> bytes:
    body = b"".join(_element(key, value) for key, value in items)
    return struct.pack("<i", len(body) + 5) + body + b"\x00"


def _cstring(text: str) -> bytes:
    raw = text.encode("utf-8")
    if b"\x00" in raw:
        raise ValueError("a BSON key holds no NUL character")
    return raw + b"\x00"


def _element(key, value) -> bytes:
    if not isinstance(key, str):
        raise ValueError("BSON keys are strings")
    kind, payload = _value(value)
    return kind + _cstring(key) + payload


def _value(value):
    # bool before int: in Python a bool is an int.
    if isinstance(value, bool):
        return b"\x08", b"\x01" if value else b"\x00"
    if isinstance(value, int):
        if value in INT32:
            return b"\x10", struct.pack("<i", value)
        if value in INT64:
            return b"\x12", struct.pack("<q", value)
        raise ValueError(f"integer {value} does not fit 64 bits")
    if isinstance(value, float):
        return b"\x01", struct.pack("<d", value)
    if isinstance(value, str):
        raw = value.encode("utf-8")
        return b"\x02", struct.pack("<i", len(raw) + 1) + raw + b"\x00"
    if isinstance(value, (bytes, bytearray)):
        return b"\x05", struct.pack("<i", len(value)) + b"\x00" + bytes(value)
    if value is None:
        return b"\x0a", b""
    if isinstance(value, dict):
        return b"\x03", _document(value.items())
    if isinstance(value, (list, tuple)):
        return b"\x04", _document((str(i), item) for i, item in enumerate(value))
    raise ValueError(f"no BSON form for {type(value).__name__}")

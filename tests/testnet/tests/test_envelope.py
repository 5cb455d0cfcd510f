"""Cipher results, the request envelope and BSON replies, checked against
outside answers: published AES-GCM vectors laid out by hand, keys wrapped by
the openssl command line, and BSON read by an independent decoder."""
import json
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

import bson

from tnclient import KEY_DIR, b64

from tnet import bsonwriter, cipher, envelope, keys

# AES-256-GCM known answers: test cases 14 and 15 of the GCM submission to NIST.
ZERO_KEY = bytes(33)
CASE14 = (ZERO_KEY, bytes(12), bytes.fromhex("d0d1c8a799996bf0265b98b5d48ab919"),
          bytes.fromhex("cea7403d4d606b6e074ec5d3baf39d18"), bytes(16))
CASE15_KEY = b"\x00" + bytes.fromhex("feffe9928665731c6d6a8f9467308308" * 2)
CASE15 = (CASE15_KEY, bytes.fromhex("cafebabefacedbaddecaf888"),
          bytes.fromhex("b094dac5d93471bdec1a502270e3cc6c"),
          bytes.fromhex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                        "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"),
          bytes.fromhex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                        "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255"))


def layout(iv, tag, text, cipher_id=0):
    """A cipher result assembled by hand: id, IV, tag, cipher text."""
    return bytes([cipher_id]) + iv + tag + text


class CipherResultTest(unittest.TestCase):
    def test_known_answers_read(self):
        for name, (key, iv, tag, text, plain) in (("case 14", CASE14), ("case 15", CASE15)):
            with self.subTest(name):
                self.assertEqual(cipher.decrypt(key, layout(iv, tag, text)), plain)

    def test_flipped_or_malformed_results_refused(self):
        key, iv, tag, text, _ = CASE15
        flipped_tag = bytes([tag[0] ^ 0x01]) + tag[1:]
        flipped_text = text[:-1] + bytes([text[-1] ^ 0x80])
        cases = {
            "tag bit flipped": (key, layout(iv, flipped_tag, text)),
            "cipher text bit flipped": (key, layout(iv, tag, flipped_text)),
            "header only": (key, layout(iv, tag, b"")),
            "one byte short of a header": (key, layout(iv, tag, b"")[:-1]),
            "unknown cipher id": (key, layout(iv, tag, text, cipher_id=2)),
            "unauthenticated CTR result": (key, bytes([1]) + bytes(16) + text),
            "CTR key": (b"\x01" + key[1:], layout(iv, tag, text)),
            "short key": (key[:32], layout(iv, tag, text)),
            "empty": (key, b""),
        }
        for name, (k, blob) in cases.items():
            with self.subTest(name):
                self.assertIsNone(cipher.decrypt(k, blob))

    def test_written_results_follow_the_layout(self):
        key, iv, tag, text, plain = CASE15
        self.assertEqual(cipher.encrypt(key, plain, iv), layout(iv, tag, text))
        fresh = cipher.encrypt(key, b"abc")
        self.assertEqual((len(fresh), fresh[0]), (29 + 3, 0))

    def test_key_parsing(self):
        cases = {"two bytes": (b"\x00\x01", None), "id 2": (b"\x02" + bytes(32), None),
                 "trailing bytes ignored": (b"\x00" + bytes(range(39)), bytes(range(32)))}
        for name, (blob, raw) in cases.items():
            with self.subTest(name):
                parsed = cipher.parse_key(blob)
                self.assertEqual(parsed and parsed[1], raw)


class EnvelopeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.private = keys.load_private_keys(KEY_DIR)

    def openssl_wrap(self, data: bytes, n: int) -> str:
        with tempfile.TemporaryDirectory() as folder:
            plain = Path(folder) / "key.bin"
            plain.write_bytes(data)
            wrapped = subprocess.run(
                ["openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", str(keys.public_path(KEY_DIR, n)),
                 "-pkeyopt", "rsa_padding_mode:pkcs1", "-in", str(plain)],
                check=True, capture_output=True).stdout
        return b64(wrapped)

    def test_key_wrapped_by_openssl_unwraps_under_any_server_key(self):
        key = cipher.new_key()
        for n in (1, 2, 3):
            with self.subTest(key=n):
                json_id = json.dumps({f"secure{n}key": self.openssl_wrap(key, n)}).encode()
                self.assertEqual(envelope.unwrap_request_key(json_id, self.private), key)

    def test_unwrap_skips_members_it_cannot_open(self):
        key = cipher.new_key()
        json_id = json.dumps({"secure1key": b64(os.urandom(512)), "other": "x",
                              "secure3key": self.openssl_wrap(key, 3)}).encode()
        self.assertEqual(envelope.unwrap_request_key(json_id, self.private), key)
        self.assertIsNone(envelope.unwrap_request_key(b'{"secure1key": "AAAA"}', self.private))
        # A wrapped value that is not a cipher key is not a request key.
        json_id = json.dumps({"secure2key": self.openssl_wrap(b"\x05" + bytes(32), 2)}).encode()
        self.assertIsNone(envelope.unwrap_request_key(json_id, self.private))

    def test_public_halves_are_spki_pem_of_799_characters(self):
        for n in (1, 2, 3):
            text = keys.public_path(KEY_DIR, n).read_text().strip()
            self.assertTrue(text.startswith("-----BEGIN PUBLIC KEY-----"))
            self.assertEqual(len(text), 799)
            self.assertEqual(os.stat(keys.private_path(KEY_DIR, n)).st_mode & 0o077, 0)

    def test_multipart_forms(self):
        body = (b'--b_.oOo._x\r\nContent-Type: text/plain\r\nContent-Disposition: form-data; name="json_secure"'
                b'\r\n\r\nAAA\r\n--b_.oOo._x\r\nContent-Disposition: form-data; name=json_id\r\n\r\nid\r\n'
                b'--b_.oOo._x\r\nContent-Disposition: form-data; name="blob"; filename=""\r\n\r\n'
                b'\x00\r\n\x01\r\n--b_.oOo._x--\r\n')
        for content_type in ('multipart/form-data; boundary="b_.oOo._x"', "multipart/form-data; boundary=b_.oOo._x"):
            with self.subTest(content_type):
                parts = envelope.parse_multipart(content_type, body)
                self.assertEqual(parts, {"json_secure": b"AAA", "json_id": b"id", "blob": b"\x00\r\n\x01"})
        self.assertIsNone(envelope.parse_multipart("application/json", body))


class BsonWriterTest(unittest.TestCase):
    def test_known_answer(self):
        # The smallest document with one string field, as BSON writes it.
        self.assertEqual(bsonwriter.encode({"hello": "world"}),
                         b"\x16\x00\x00\x00\x02hello\x00\x06\x00\x00\x00world\x00\x00")

    def test_values_read_back_by_an_independent_decoder(self):
        cases = [
            ("int32 bounds", {"lo": -2**31, "hi": 2**31 - 1}, "\x10"),
            ("int64 past int32", {"v": 2**31}, "\x12"),
            ("int64 bound", {"v": -2**63}, "\x12"),
            ("double", {"v": 1.5}, "\x01"),
            ("bool before int", {"v": True}, "\x08"),
            ("text", {"v": "Zürich \u2013 net"}, "\x02"),
            ("binary", {"v": b"\x00\xff"}, "\x05"),
            ("null", {"v": None}, "\x0a"),
            ("nested", {"v": {"a": [1, "two", {"b": []}], "c": {}}}, "\x03"),
        ]
        for name, document, kind in cases:
            with self.subTest(name):
                raw = bsonwriter.encode(document)
                self.assertEqual(bson.decode(raw), document)
                self.assertEqual(raw[4], ord(kind), "type byte of the first element")

    def test_values_without_a_bson_form_are_refused(self):
        for document in ({"v": 2**63}, {"v": object()}, {"a\x00b": 1}, {1: 2}, ["not", "a", "document"]):
            with self.subTest(document=repr(document)):
                with self.assertRaises(ValueError):
                    bsonwriter.encode(document)


if __name__ == "__main__":
    unittest.main()

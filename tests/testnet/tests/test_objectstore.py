"""The object-store stub: its signature checks against an independent signer,
its objects, the results it makes after a request object, and its faults.
Each test uses a bucket of its own on the shared server."""
import base64
import datetime
import hashlib
import importlib.util
import json
import unittest
import uuid
from pathlib import Path

from tnclient import fixture_net

SIGNER_PATH = Path(__file__).resolve().parents[2] / "korvo-sdk" / "src" / "transport" / "uvo_v4_sign.py"
_spec = importlib.util.spec_from_file_location("uvo_v4_sign", SIGNER_PATH)
signer = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(signer)

KEY_ID, SECRET, REGION = "AKIDSTUBTEST", "stub-secret-value", "eu-test-1"


def stamp(offset_seconds=0):
    when = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=offset_seconds)
    return when.strftime("%Y%m%dT%H%M%SZ")


class ObjectStoreTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.net = fixture_net()

    def setUp(self):
        self.bucket = "bucket-" + uuid.uuid4().hex[:12]
        self.store("configure", credentials={KEY_ID: SECRET}, buckets={self.bucket: REGION})

    def store(self, action, **fields):
        status, body = self.net.raw("POST", "/testnet/objectstore", json.dumps(dict(action=action, **fields)).encode())
        reply = json.loads(body)
        if status != 200 or not reply.get("ok"):
            raise AssertionError(f"object store {action} failed: {reply}")
        return reply

    def signed(self, method, key, body=b"", secret=SECRET, key_id=KEY_ID, region=REGION, offset=0,
               bucket=None):
        case = {"kind": "object", "credentials": [key_id, secret, ""], "body": body.decode(),
                "region": region, "fips": False, "bucket": bucket or self.bucket, "key": key,
                "method": method, "time": stamp(offset),
                "hosts": {"object": f"{self.net.host}:{self.net.port}", "objectFips": "unused"}}
        return signer.one(case)["headers"]

    def send(self, method, key, body=b"", headers=None, bucket=None):
        return self.net.raw(method, f"/{bucket or self.bucket}/{key}", body, headers)

    def stored(self, key):
        reply = self.store("read", bucket=self.bucket, key=key)
        return base64.b64decode(reply["body_b64"]) if reply["found"] else None

    def test_signed_put_then_get(self):
        body = b'{"pad":"X"}'
        status, _ = self.send("PUT", "id-1/request.json", body, self.signed("PUT", "id-1/request.json", body))
        self.assertEqual(status, 200)
        self.assertEqual(self.stored("id-1/request.json"), body)
        status, got = self.send("GET", "id-1/request.json", headers=self.signed("GET", "id-1/request.json"))
        self.assertEqual((status, got), (200, body))
        status, got = self.send("GET", "id-1/other.json", headers=self.signed("GET", "id-1/other.json"))
        self.assertEqual(status, 404)
        self.assertIn(b"NoSuchKey", got)

    def test_refusals(self):
        key, body = "id-2/request.json", b'{"pad":"Y"}'
        good = self.signed("PUT", key, body)
        cases = [
            ("no signature", {}, body, 400, b"AuthorizationHeaderMalformed"),
            ("wrong secret", self.signed("PUT", key, body, secret="not-the-secret"), body, 403,
             b"SignatureDoesNotMatch"),
            ("unknown key id", self.signed("PUT", key, body, key_id="AKIDUNKNOWN"), body, 403,
             b"InvalidAccessKeyId"),
            ("an hour late", self.signed("PUT", key, body, offset=-3600), body, 403, b"RequestTimeTooSkewed"),
            ("an hour early", self.signed("PUT", key, body, offset=3600), body, 403, b"RequestTimeTooSkewed"),
            ("body not the hashed one", good, body + b" ", 400, b"ContentSHA256Mismatch"),
            ("hash header changed with the body", dict(good, **{
                "x-qrv-content-sha256": hashlib.sha256(body + b" ").hexdigest()}), body + b" ", 403,
             b"SignatureDoesNotMatch"),
            ("date header changed", dict(good, **{"X-Qrv-Date": stamp(5)}), body, 403, b"SignatureDoesNotMatch"),
            ("other region", self.signed("PUT", key, body, region="us-other-2"), body, 400,
             b"AuthorizationHeaderMalformed"),
        ]
        for name, headers, sent, status, code in cases:
            with self.subTest(name):
                got_status, got = self.send("PUT", key, sent, headers)
                self.assertEqual(got_status, status, got)
                self.assertIn(code, got)
                self.assertIsNone(self.stored(key))
        # Signed for another path: the signature covers the path.
        status, got = self.send("PUT", "id-3/request.json", body, good)
        self.assertEqual((status, b"SignatureDoesNotMatch" in got), (403, True))
        status, got = self.send("GET", "x", headers=self.signed("GET", "x", bucket="no-such-bucket"),
                                bucket="no-such-bucket")
        self.assertEqual((status, b"NoSuchBucket" in got), (404, True))
        # The store's clock can be moved: a signature of now is then refused.
        self.store("configure", clock_offset=1800)
        try:
            status, got = self.send("PUT", key, body, self.signed("PUT", key, body))
            self.assertEqual((status, b"RequestTimeTooSkewed" in got), (403, True))
        finally:
            self.store("configure", clock_offset=0)

    def test_results_follow_a_request_after_misses(self):
        results = json.dumps({"koa": {"preRegistrationServers": []}})
        self.store("on_request", bucket=self.bucket, name="results.json", body=results, misses=2)
        key = "cust/id-4/request.json"
        self.assertEqual(self.send("PUT", key, b"{}", self.signed("PUT", key, b"{}"))[0], 200)
        answers = [self.send("GET", "cust/id-4/results.json",
                             headers=self.signed("GET", "cust/id-4/results.json")) for _ in range(3)]
        self.assertEqual([a[0] for a in answers], [404, 404, 200])
        self.assertEqual(answers[2][1], results.encode())
        self.assertEqual(self.store("list", bucket=self.bucket)["keys"],
                         ["cust/id-4/request.json", "cust/id-4/results.json"])

    def test_faults_and_request_log(self):
        self.store("seed", bucket=self.bucket, key="seeded.json", body="seeded")
        self.store("fault", method="GET", http_status=503, body="<Error><Code>SlowDown</Code></Error>")
        self.store("fault", method="GET", drop=True)
        headers = self.signed("GET", "seeded.json")
        self.assertEqual(self.send("GET", "seeded.json", headers=headers)[0], 503)
        with self.assertRaises(Exception):
            self.send("GET", "seeded.json", headers=headers)
        self.assertEqual(self.send("GET", "seeded.json", headers=headers), (200, b"seeded"))
        statuses = [r["status"] for r in self.store("requests")["requests"] if r["bucket"] == self.bucket]
        self.assertEqual(statuses, [503, 0, 200])

    def test_bad_controls_are_refused(self):
        for fields in ({"action": "fault", "method": "DELETE", "drop": True},
                       {"action": "fault", "method": "GET"},
                       {"action": "configure", "buckets": {"b": 1}},
                       {"action": "seed", "bucket": self.bucket},
                       {"action": "nothing"}):
            with self.subTest(fields):
                status, body = self.net.raw("POST", "/testnet/objectstore", json.dumps(fields).encode())
                self.assertEqual(status, 400)
                self.assertFalse(json.loads(body)["ok"])


if __name__ == "__main__":
    unittest.main()

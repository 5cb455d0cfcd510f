"""A cloud object-store stub: signed GET and PUT of objects in buckets.

Every request must carry the version-4 signature ("UVO4-HMAC-SHA256") over
the method, the path, the headers "host", "x-qrv-content-sha256" and
"x-qrv-date" and the body's SHA-256. It is checked the way a real store
checks it, and refused with the store's error codes:

| fault | status | code |
| --- | --- | --- |
| no or malformed Authorization, wrong scope, a required header not signed | 400 | AuthorizationHeaderMalformed |
| unknown access key id | 403 | InvalidAccessKeyId |
| "x-qrv-date" missing, unreadable, or more than 15 minutes from the store's clock | 403 | RequestTimeTooSkewed |
| "x-qrv-content-sha256" not the body's hash | 400 | ContentSHA256Mismatch |
| signature does not match | 403 | SignatureDoesNotMatch |
| unknown bucket | 404 | NoSuchBucket |
| GET of a missing object | 404 | NoSuchKey |
| body above MAX_OBJECT | 400 | EntityTooLarge |

A request is the store's when the first segment of its path names a bucket
the store knows, or when it carries a signature of this scheme.

Control path CONTROL_PATH (POST of one JSON object with "action", from
loopback only):

- "configure": "credentials" {access key id: secret}, "buckets" {name:
  region}, "clock_offset" (seconds added to the store's clock); merged.
- "reset": forgets everything.
- "seed" {"bucket", "key", "body" or "body_b64"}; "read" {"bucket", "key"}
  answers {"found", "body_b64"}; "list" {"bucket"} answers {"keys"}.
- "on_request" {"bucket", "name", "body", "misses"}: after a PUT of
  "<prefix>request.json" the object "<prefix><name>" holds "body", but the
  first "misses" GETs of it answer NoSuchKey (the results are not ready yet).
- "fault" {"method": "GET" | "PUT" | "*", "drop" | "silence" | "http_status"
  (+ "body"), "count"}: the next authentic requests of that method are
  dropped (the connection closed unanswered), held unanswered, or answered
  with that status.
- "requests": {"requests": [{"method", "bucket", "key", "status"}]}, status
  0 for a dropped or held request.
"""
import asyncio
import base64
import datetime
import hashlib
import hmac
import json
import logging
import re
from typing import Optional
from urllib.parse import unquote

from .api import Reply

log = logging.getLogger("testnet")

CONTROL_PATH = "/testnet/objectstore"
ALGORITHM = "UVO4-HMAC-SHA256"
SERVICE = "z4"
MAX_SKEW = 15 * 60
MAX_OBJECT = 1024 * 1024
REQUIRED_SIGNED = {"host", "x-qrv-content-sha256", "x-qrv-date"}
REQUEST_OBJECT = "request.json"

_AUTH = re.compile(ALGORITHM + r" Credential=([^,\s]+),\s*SignedHeaders=([^,\s]+),\s*Signature=([0-9a-f]{64})$")


class Refused(Exception):
    def __init__(self, status: int, code: str):
        super().__init__(code)
        self.status = status
        self.code = code


def _error(status: int, code: str) -> Reply:
    body = f"<Error><Code>{code}</Code></Error>".encode("ascii")
    return Reply(status, body, "application/xml")


def _hmac(key: bytes, text: str) -> bytes:
    return hmac.new(key, text.encode("utf-8"), hashlib.sha256).digest()


class ObjectStore:
    def __init__(self):
        self.reset()

    def reset(self) -> None:
        self.credentials = {}
        self.buckets = {}
        self.objects = {}       # (bucket, key) -> bytes
        self.pending = {}       # (bucket, key) -> GETs still to answer NoSuchKey
        self.rules = []         # {"bucket", "name", "body", "misses"}
        self.faults = []        # {"method", "kind", "status", "body", "left"}
        self.requests = []
        self.clock_offset = 0

    # -- routing -------------------------------------------------------------

    def claims(self, request) -> bool:
        bucket = request.path.lstrip("/").split("/", 1)[0]
        return bucket in self.buckets or request.header("authorization").startswith(ALGORITHM)

    async def handle(self, request, body: bytes, reader, writer=None) -> Optional[Reply]:
        bucket, _, key = unquote(request.path).lstrip("/").partition("/")
        entry = {"method": request.method, "bucket": bucket, "key": key, "status": 0}
        self.requests.append(entry)
        try:
            self._verify(request, body, bucket)
        except Refused as refusal:
            log.info("TESTNET OBJECTS: %s %s/%s refused: %s", request.method, bucket, key, refusal.code)
            entry["status"] = refusal.status
            return _error(refusal.status, refusal.code)
        fault = self._fault(request.method)
        if fault is not None:
            if fault["kind"] == "drop":
                # At once, without the TLS goodbye the peer would have to answer.
                if writer is not None:
                    writer.transport.abort()
                return None
            if fault["kind"] == "silence":
                while await reader.read(65536):
                    pass
                return None
            entry["status"] = fault["status"]
            return Reply(fault["status"], fault["body"].encode("utf-8"), "application/xml")
        reply = self._serve(request.method, bucket, key, body)
        entry["status"] = reply.status
        return reply

    def _fault(self, method: str) -> Optional[dict]:
        for fault in self.faults:
            if fault["method"] in ("*", method):
                fault["left"] -= 1
                if fault["left"] <= 0:
                    self.faults.remove(fault)
                return fault
        return None

    def _serve(self, method: str, bucket: str, key: str, body: bytes) -> Reply:
        if method == "PUT":
            if len(body) > MAX_OBJECT:
                return _error(400, "EntityTooLarge")
            self.objects[(bucket, key)] = body
            self._apply_rules(bucket, key)
            return Reply(200, b"", "text/plain")
        if method == "GET":
            waiting = self.pending.get((bucket, key), 0)
            if waiting > 0:
                self.pending[(bucket, key)] = waiting - 1
                return _error(404, "NoSuchKey")
            if (bucket, key) not in self.objects:
                return _error(404, "NoSuchKey")
            return Reply(200, self.objects[(bucket, key)], "application/octet-stream")
        return _error(405, "MethodNotAllowed")

    def _apply_rules(self, bucket: str, key: str) -> None:
        if not (key == REQUEST_OBJECT or key.endswith("/" + REQUEST_OBJECT)):
            return
        prefix = key[: len(key) - len(REQUEST_OBJECT)]
        for rule in self.rules:
            if rule["bucket"] == bucket:
                results = (bucket, prefix + rule["name"])
                self.objects[results] = rule["body"]
                self.pending[results] = rule["misses"]

    # -- the signature ---------------------------------------------------------

    def _verify(self, request, body: bytes, bucket: str) -> None:
        match = _AUTH.match(request.header("authorization"))
        if not match:
            raise Refused(400, "AuthorizationHeaderMalformed")
        credential, signed_list, signature = match.groups()
        parts = credential.split("/")
        if len(parts) != 5 or parts[3] != SERVICE or parts[4] != "uvo4_request":
            raise Refused(400, "AuthorizationHeaderMalformed")
        access_key, stamp, region = parts[0], parts[1], parts[2]
        secret = self.credentials.get(access_key)
        if secret is None:
            raise Refused(403, "InvalidAccessKeyId")
        signed = signed_list.split(";")
        if not REQUIRED_SIGNED.issubset(signed) or signed != sorted(signed):
            raise Refused(400, "AuthorizationHeaderMalformed")
        date = request.header("x-qrv-date")
        try:
            when = datetime.datetime.strptime(date, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
        except ValueError:
            raise Refused(403, "RequestTimeTooSkewed") from None
        now = datetime.datetime.now(datetime.timezone.utc).timestamp() + self.clock_offset
        if abs(now - when.timestamp()) > MAX_SKEW:
            raise Refused(403, "RequestTimeTooSkewed")
        if stamp != date[:8]:
            raise Refused(400, "AuthorizationHeaderMalformed")
        if bucket not in self.buckets:
            raise Refused(404, "NoSuchBucket")
        if region != self.buckets[bucket]:
            raise Refused(400, "AuthorizationHeaderMalformed")
        payload_hash = request.header("x-qrv-content-sha256")
        if payload_hash != hashlib.sha256(body).hexdigest():
            raise Refused(400, "ContentSHA256Mismatch")
        canonical_headers = "".join(f"{name}:{request.header(name).strip()}\n" for name in signed)
        canonical_request = "\n".join([request.method, unquote(request.path), "", canonical_headers,
                                       signed_list, payload_hash])
        scope = f"{stamp}/{region}/{SERVICE}/uvo4_request"
        string_to_sign = "\n".join([ALGORITHM, date, scope,
                                    hashlib.sha256(canonical_request.encode("utf-8")).hexdigest()])
        key = ("UVO4" + secret).encode("utf-8")
        for part in (stamp, region, SERVICE, "uvo4_request"):
            key = _hmac(key, part)
        expected = hmac.new(key, string_to_sign.encode("utf-8"), hashlib.sha256).hexdigest()
        if not hmac.compare_digest(expected, signature):
            raise Refused(403, "SignatureDoesNotMatch")

    # -- controls ----------------------------------------------------------------

    def control(self, raw: bytes) -> Reply:
        try:
            request = json.loads(raw.decode("utf-8") or "{}")
            if not isinstance(request, dict):
                raise ValueError("a control is a JSON object")
            method = getattr(self, "do_" + str(request.get("action")), None)
            if method is None:
                raise ValueError(f"unknown action {request.get('action')!r}")
            body = {"ok": True}
            body.update(method(request) or {})
            status = 200
        except (ValueError, TypeError, KeyError) as e:
            body, status = {"ok": False, "error": str(e)}, 400
        return Reply(status, json.dumps(body).encode("utf-8"), "application/json")

    @staticmethod
    def _text_map(request, name: str) -> dict:
        value = request.get(name, {})
        if not isinstance(value, dict) or not all(isinstance(k, str) and isinstance(v, str)
                                                  for k, v in value.items()):
            raise ValueError(f"{name} maps text to text")
        return value

    @staticmethod
    def _text(request, name: str) -> str:
        value = request.get(name)
        if not isinstance(value, str) or not value:
            raise ValueError(f"{name} is non-empty text")
        return value

    @staticmethod
    def _body(request) -> bytes:
        if "body_b64" in request:
            return base64.b64decode(request["body_b64"], validate=True)
        body = request.get("body", "")
        if not isinstance(body, str):
            raise ValueError("body is text")
        return body.encode("utf-8")

    def do_configure(self, request):
        self.credentials.update(self._text_map(request, "credentials"))
        self.buckets.update(self._text_map(request, "buckets"))
        if "clock_offset" in request:
            self.clock_offset = int(request["clock_offset"])

    def do_reset(self, request):
        self.reset()

    def do_seed(self, request):
        self.objects[(self._text(request, "bucket"), self._text(request, "key"))] = self._body(request)

    def do_read(self, request):
        found = self.objects.get((self._text(request, "bucket"), self._text(request, "key")))
        return {"found": found is not None, "body_b64": base64.b64encode(found or b"").decode("ascii")}

    def do_list(self, request):
        bucket = self._text(request, "bucket")
        return {"keys": sorted(k for b, k in self.objects if b == bucket)}

    def do_on_request(self, request):
        misses = int(request.get("misses", 0))
        if misses < 0:
            raise ValueError("misses is 0 or more")
        self.rules.append({"bucket": self._text(request, "bucket"), "name": self._text(request, "name"),
                           "body": self._body(request), "misses": misses})

    def do_fault(self, request):
        method = request.get("method", "*")
        if method not in ("GET", "PUT", "*"):
            raise ValueError("method is GET, PUT or *")
        left = int(request.get("count", 1))
        if left < 1:
            raise ValueError("count is a whole number above 0")
        if request.get("drop"):
            kind, status = "drop", 0
        elif request.get("silence"):
            kind, status = "silence", 0
        elif isinstance(request.get("http_status"), int):
            kind, status = "status", request["http_status"]
        else:
            raise ValueError("a fault is drop, silence or http_status")
        body = request.get("body", "")
        if not isinstance(body, str):
            raise ValueError("body is text")
        self.faults.append({"method": method, "kind": kind, "status": status, "body": body, "left": left})

    def do_requests(self, request):
        return {"requests": list(self.requests)}

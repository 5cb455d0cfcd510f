"""The file proxy's two paths, as a recording stub.

"/fileproxy/upload" takes a multipart form ("appId", "encrypted", "blob"),
"/fileproxy/download" a JSON object {"appId", "encrypted"}. The stub opens
the descriptor under the session key of the device named by "appId" and
keeps what it saw of the last request for the control path
FILE_TRANSFER_CONTROL ("GET" or "POST" from loopback answers it as JSON).
Uploads answer {"fileId"}, downloads the stored bytes (404 when unknown).
"""
import hashlib
import json
import re
import uuid
from typing import Dict, List, Optional

from .api import Reply
from .envelope import b64decode, open_body

UPLOAD_PATH = "/fileproxy/upload"
DOWNLOAD_PATH = "/fileproxy/download"
PATHS = {UPLOAD_PATH, DOWNLOAD_PATH}
FILE_TRANSFER_CONTROL = "/testnet/filetransfer/last"

_BOUNDARY = re.compile(r'boundary=(?:"([^"]+)"|([^;\s]+))', re.I)


def parse_parts(content_type: str, body: bytes) -> Optional[List[Dict]]:
    """The parts of a multipart body in order, each {"headers": {lower-case
    name: value}, "content": bytes}; None when the body is not multipart."""
    if not content_type or "multipart/" not in content_type.lower():
        return None
    match = _BOUNDARY.search(content_type)
    if not match:
        return None
    delimiter = b"--" + (match.group(1) or match.group(2)).encode("latin-1")
    chunks = body.split(delimiter)
    if len(chunks) < 2 or not chunks[-1].startswith(b"--"):
        return None
    parts = []
    for chunk in chunks[1:-1]:
        if not chunk.startswith(b"\r\n") or not chunk.endswith(b"\r\n"):
            return None
        head, sep, content = chunk[2:-2].partition(b"\r\n\r\n")
        if not sep:
            return None
        headers = {}
        for line in head.split(b"\r\n"):
            name, colon, value = line.decode("latin-1").partition(":")
            if not colon:
                return None
            headers[name.strip().lower()] = value.strip()
        parts.append({"headers": headers, "content": content})
    return parts


def part_name(part: Dict) -> Optional[str]:
    found = re.search(r'\bname="([^"]*)"', part["headers"].get("content-disposition", ""))
    return found.group(1) if found else None


class FileTransfer:
    def __init__(self, server):
        self.server = server
        self.files: Dict[str, bytes] = {}
        self.last: Optional[dict] = None

    def _descriptor(self, app_id: str, sealed: bytes) -> Optional[dict]:
        device = self.server.store.device(app_id)
        key = b64decode(device.get("session_key", "")) if device else b""
        return open_body(key, sealed) if key and sealed.strip() else None

    def handle(self, path: str, content_type: str, body: bytes) -> Reply:
        record = {"path": path, "content_type": content_type, "parts": [], "descriptor": None}
        self.last = record
        if path == UPLOAD_PATH:
            return self._upload(record, content_type, body)
        return self._download(record, body)

    def _upload(self, record: dict, content_type: str, body: bytes) -> Reply:
        parts = parse_parts(content_type, body)
        if parts is None:
            return Reply(400, b"not a multipart form", "text/plain")
        named = {}
        for part in parts:
            name = part_name(part)
            named[name] = part["content"]
            record["parts"].append({"name": name, "headers": part["headers"], "size": len(part["content"]),
                                    "sha256": hashlib.sha256(part["content"]).hexdigest()})
        app_id = named.get("appId", b"").decode("latin-1")
        record["descriptor"] = self._descriptor(app_id, named.get("encrypted", b""))
        if record["descriptor"] is None or "blob" not in named:
            return Reply.code(9)
        file_id = uuid.uuid4().hex
        self.files[file_id] = named["blob"]
        return Reply(200, json.dumps({"fileId": file_id}).encode(), "application/json")

    def _download(self, record: dict, body: bytes) -> Reply:
        try:
            request = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return Reply(400, b"not JSON", "text/plain")
        if not isinstance(request, dict):
            return Reply(400, b"not a JSON object", "text/plain")
        record["json_keys"] = sorted(request)
        sealed = str(request.get("encrypted", "")).encode("latin-1")
        record["descriptor"] = self._descriptor(str(request.get("appId", "")), sealed)
        if record["descriptor"] is None:
            return Reply.code(9)
        data = self.files.get(str(record["descriptor"].get("fileId", "")))
        if data is None:
            return Reply(404, b"no such file", "text/plain")
        return Reply(200, data, "application/octet-stream")

    def last_reply(self) -> Reply:
        return Reply(200, json.dumps({"last": self.last}).encode(), "application/json")

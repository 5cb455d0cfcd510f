#!/usr/bin/python3
"""Independent signer for the cloud requests' version-4 HMAC-SHA256 scheme.

Reads a JSON list of cases on standard input and writes, for each, the
headers to send, the host and the URL. A case: {"kind": "stream" |
"translate" | "object", "credentials": [id, secret, token], "body": text,
"region", "fips", "bucket", "key", "method", "time": "YYYYmmddTHHMMSSZ",
"hosts": {"stream": template with {region}, "domain", "object",
"objectFips"}}.
"""
import hashlib
import hmac
import json
import sys

ALGORITHM = "UVO4-HMAC-SHA256"
JSON_TYPE = "application/x-qrv-json-1.1"


def sha_hex(data):
    return hashlib.sha256(data).hexdigest()


def sign(secret, date, region, service, access_key, method, path, canonical_headers,
         signed_headers, payload_hash):
    stamp = date[:8]
    scope = f"{stamp}/{region}/{service}/uvo4_request"
    canonical_request = "\n".join([method, "/" + path, "", canonical_headers, signed_headers, payload_hash])
    string_to_sign = "\n".join([ALGORITHM, date, scope, sha_hex(canonical_request.encode())])
    key = ("UVO4" + secret).encode()
    for part in (stamp, region, service, "uvo4_request"):
        key = hmac.new(key, part.encode(), hashlib.sha256).digest()
    signature = hmac.new(key, string_to_sign.encode(), hashlib.sha256).hexdigest()
    return (f"{ALGORITHM} Credential={access_key}/{scope}, "
            f"SignedHeaders={signed_headers}, Signature={signature}")


def one(case):
    access_key, secret, token = case["credentials"]
    body = case["body"].encode()
    payload_hash = sha_hex(body)
    date = case["time"]
    region = case["region"]
    hosts = case["hosts"]
    kind = case["kind"]
    if kind == "stream":
        target = "Ulvaran_20131202.PutRecords"
        host = hosts["stream"].format(region=region)
        canonical = (f"content-type:{JSON_TYPE}\nhost:{host}\nx-qrv-date:{date}\n"
                     f"x-qrv-security-token:{token}\nx-qrv-target:{target}\n")
        signed = "content-type;host;x-qrv-date;x-qrv-security-token;x-qrv-target"
        auth = sign(secret, date, region, "ulvaran", access_key, "POST", "", canonical, signed, payload_hash)
        headers = {"Content-Type": JSON_TYPE, "X-Qrv-Date": date, "X-Qrv-Target": target,
                   "X-Qrv-Security-Token": token, "Authorization": auth}
        return {"headers": headers, "host": host, "url": ""}
    if kind == "translate":
        target = "UvoVairnFrontendService_20170701.TranslateText"
        host = "translate" + ("-fips." if case["fips"] else ".") + region + hosts["domain"]
        canonical = f"content-type:{JSON_TYPE}\nhost:{host}\nx-qrv-date:{date}\nx-qrv-target:{target}\n"
        signed = "content-type;host;x-qrv-date;x-qrv-target"
        auth = sign(secret, date, region, "translate", access_key, "POST", "", canonical, signed, payload_hash)
        headers = {"Content-Type": JSON_TYPE, "X-Qrv-Date": date, "X-Qrv-Target": target, "Authorization": auth}
        if token:
            headers["X-Qrv-Security-Token"] = token
        return {"headers": headers, "host": host, "url": "https://" + host}
    host = hosts["objectFips"] if case["fips"] else hosts["object"]
    path = case["bucket"] + "/" + case["key"]
    canonical = f"host:{host}\nx-qrv-content-sha256:{payload_hash}\nx-qrv-date:{date}\n"
    signed = "host;x-qrv-content-sha256;x-qrv-date"
    auth = sign(secret, date, region, "z4", access_key, case["method"], path, canonical, signed, payload_hash)
    headers = {"x-qrv-content-sha256": payload_hash, "X-Qrv-Date": date, "Authorization": auth}
    if token:
        headers["X-Qrv-Security-Token"] = token
    return {"headers": headers, "host": host, "url": f"https://{host}/{path}"}


if __name__ == "__main__":
    json.dump([one(case) for case in json.load(sys.stdin)], sys.stdout)

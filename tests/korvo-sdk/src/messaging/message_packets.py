#!/usr/bin/python3
"""Message packets for the unlock test, written with the primitives of the
library's independent reference encoder (packet_reference.py).

  message_packets.py <reference dir> <request.json> <out.json>

The request names the senders (root identifier of each) and the packets:
each from one sender, with its payload (ttl, bor, channel tag as text,
content type, body as hex) and its recipients (root public key, device id,
node identifier, the ephemeral public key the exchange is made to and the
key id the exchange names, which the test may set apart on purpose). The
answer gives each sender's new keys and every packet as hex.
"""

import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec


def main():
    sys.path.insert(0, sys.argv[1])
    import korvo_pb2
    import packet_reference as ref

    with open(sys.argv[2]) as f:
        request = json.load(f)

    senders = []
    for spec in request["senders"]:
        root = ec.generate_private_key(ref.CURVE)
        node = ec.generate_private_key(ref.CURVE)
        node_pub = ref.public_bytes(node)
        senders.append({
            "rootId": bytes.fromhex(spec["rootId"]),
            "root": root,
            "node": node,
            "nodeId": os.urandom(32),
            "rootPub": ref.public_bytes(root),
            "nodePub": node_pub,
            "nodeSignature": ref.signature_field(root.sign(node_pub, ec.ECDSA(hashes.SHA512()))),
        })

    packets = []
    for spec in request["packets"]:
        sender = senders[spec["sender"]]
        message_key = os.urandom(32)
        one_time = ec.generate_private_key(ref.CURVE)
        header = korvo_pb2.key_exchange_set()
        header.sender_pub = ref.public_bytes(one_time)
        for to in spec["recipients"]:
            shared = one_time.exchange(ec.ECDH(), ref.load_public(bytes.fromhex(to["ephemeralPub"])))
            key = ref.exchange_key(shared, sender["rootPub"], bytes.fromhex(to["rootPub"]),
                                   bytes.fromhex(to["devId"]))
            iv = os.urandom(16)
            exchange = header.exchanges.add()
            exchange.identifier = bytes.fromhex(to["nodeId"])
            exchange.key_id = to["keyId"]
            exchange.exchange_data = bytes([ref.CTR]) + iv + ref.ctr(key, iv, bytes([ref.GCM]) + message_key)

        payload = korvo_pb2.payload()
        payload.metadata.ephemerality_settings.ttl = spec["ttl"]
        if spec["bor"]:
            payload.metadata.ephemerality_settings.bor = spec["bor"]
        payload.metadata.channel_tag = spec["channelTag"].encode("utf-8")
        payload.metadata.content_type = spec["contentType"]
        payload.body = bytes.fromhex(spec["body"])

        record = korvo_pb2.packet()
        record.enc_header = ref.gcm_seal(hashlib.sha256(sender["rootId"] + sender["nodeId"]).digest(),
                                         header.SerializeToString())
        record.enc_payload = ref.gcm_seal(message_key, payload.SerializeToString())
        content = record.SerializeToString()
        signature = sender["node"].sign(content, ec.ECDSA(hashes.SHA512()))
        packets.append((b"\x04\x00" + content + ref.signature_field(signature)).hex())

    with open(sys.argv[3], "w") as f:
        json.dump({
            "senders": [{"rootPub": s["rootPub"].hex(), "nodeId": s["nodeId"].hex(),
                         "nodePub": s["nodePub"].hex(), "nodeSignature": s["nodeSignature"].hex()}
                        for s in senders],
            "packets": packets,
        }, f)


if __name__ == "__main__":
    main()

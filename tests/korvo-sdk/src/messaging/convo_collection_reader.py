"""Reads the message collection a conversation exported for the web view,
with protobuf classes generated from the .proto files, and checks the fields
and link-image addresses the web view relies on.

Usage: convo_collection_reader.py <protoc> <proto dir> <collection file>
"""
import os
import subprocess
import sys
import tempfile


def main():
    protoc, proto_dir, path = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as scratch:
        protos = [f for f in os.listdir(proto_dir) if f.endswith(".proto")]
        subprocess.run([protoc, "-I" + proto_dir, "--python_out=" + scratch] + protos,
                       check=True, cwd=proto_dir)
        sys.path.insert(0, scratch)
        import MessageCollection_pb2  # noqa: E402

        with open(path, "rb") as f:
            data = f.read()
        with open(path + ".vgroup", "rb") as f:
            vgroup = f.read().decode()

        collection = MessageCollection_pb2.MessageCollection()
        collection.ParseFromString(data)
        items = collection.msgItem
        assert len(items) == 3, len(items)
        assert not collection.HasField("hasMoreBefore")

        first = items[0]
        msg_id = "%032x" % 1
        prefix = "korvoweb://image/message/%s/%s" % (vgroup, msg_id)
        links = first.msgBody.text.links
        assert links[0].imageUrl == prefix + "/image/0", links[0].imageUrl
        assert links[0].favIconUrl == prefix + "/favicon/0", links[0].favIconUrl
        assert links[1].imageUrl == "", links[1].imageUrl
        assert links[1].favIconUrl == prefix + "/favicon/1", links[1].favIconUrl
        meta = first.msgMeta
        assert meta.msgId == msg_id
        assert meta.vGroupID == vgroup
        assert meta.timeStamp == 1700000100 * 1000000 + 7, meta.timeStamp
        assert meta.ttl == 600 and meta.starred and not meta.outbox
        assert not meta.HasField("outboxStatus") and not meta.HasField("retryCount")
        assert meta.type == 1000

        second = items[1]
        assert all(l.imageUrl == "" and l.favIconUrl == "" for l in second.msgBody.text.links)

        sent = items[2].msgMeta
        assert sent.outbox and sent.outboxStatus == 4 and sent.retryCount == 3
        assert sent.unacknowledgedSendError
        assert sent.msgId == "%064x" % 3
        assert [i.msgMeta.timeStamp for i in items] == sorted(i.msgMeta.timeStamp for i in items)
    print("collection ok")


if __name__ == "__main__":
    main()

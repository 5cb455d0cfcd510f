"""Independent reader of the client metrics envelopes.

Parses the envelope files written by tst_MetricsEnvelopeCheck with modules
that protoc generated from the same schema files, checks the values that the
test's fixed inputs must give, and prints each envelope in text form.

usage: metrics_envelope_check.py <generated-modules-dir> <full.bin> <empty.bin>
"""
import sys

sys.path.insert(0, sys.argv[1])

from google.protobuf import text_format  # noqa: E402
import KorvoClientMetricsEvents_pb2 as m  # noqa: E402

# 2026-12-17 12:34:56.789 UTC, floored to the minute.
TIMESTAMP = 1797510840000

# (member of `event`, dotted field path, expected value), in queue order.
EXPECTED = [
    ("httpError", [("eventType", 1), ("attributes.httpStatusCode", 404),
                   ("attributes.endpoint", "/v2/x"), ("metrics.count", 1)]),
    ("convoSwitch", [("eventType", 1), ("attributes.isConvoCached", True),
                     ("attributes.isFirstConvoLoad", False), ("metrics.switchTime", 250),
                     ("metrics.numMessagesRendered", 30)]),
    ("launchTti", [("eventType", 1), ("attributes.launchType", 1), ("metrics.timeToLaunch", 1234)]),
    ("networkTelemetryWebSocket", [("attributes.startTime", 1740000000000),
                                   ("metrics.roundTripLatencies", b"\x12\x29"),
                                   ("metrics.samplingPeriod", 30000)]),
    ("login", [("eventType", 2), ("attributes.apiCode", 401), ("attributes.endpoint", "doLogin"),
               ("metrics.latency", 812), ("metrics.retryCount", 0)]),
    ("keyStorageDeviceHealth", [("eventType", 1), ("metrics.errorCountLast14Days", 3),
                                ("metrics.errorCountBucket", 3), ("metrics.daysTracked", 14)]),
    ("memoryUsage", [("eventType", 1), ("attributes.clientType", "QT"),
                     ("metrics.initial", 3 * 1024 ** 3), ("metrics.maximum", 4294967296),
                     ("metrics.minimum", 0), ("metrics.difference", -1), ("metrics.numSamples", 12)]),
    ("muteNotifications", [("eventType", 1), ("attributes.muteDuration", 2),
                           ("attributes.syncDevices", False), ("attributes.convoType", 2),
                           ("attributes.eventUiLocation", 2)]),
    ("backup", [("eventType", 1), ("attributes.backupResult", 3), ("attributes.uploadErrorCode", 500),
                ("metrics.protoSizeBytes", 4096), ("metrics.encodedConversationCount", 46),
                ("metrics.roomSizeDistribution.p75", 23), ("metrics.roomSizeDistribution.max", 40)]),
    ("callAttempt", [("eventType", 1), ("attributes.callType", 2), ("attributes.joinMethod", 1),
                     ("attributes.failureType", 0), ("attributes.callJoinProtocol", 2),
                     ("metrics.count", 1)]),
    ("messageSendCompleted", [("eventType", 1), ("attributes.messageId", "m-1"),
                              ("attributes.messageType", 1000), ("attributes.appState", 1),
                              ("metrics.delay", 2)]),
    ("decryption", [("eventType", 1), ("attributes.action", 11), ("attributes.decodeStatus", -1),
                    ("attributes.encryptionType", 2), ("metrics.count", 1)]),
]


def field(message, path):
    for name in path.split("."):
        if not message.HasField(name):
            raise AssertionError("field %s is not present" % path)
        message = getattr(message, name)
    return message


def load(path):
    envelope = m.KorvoClientMetricsEvents()
    with open(path, "rb") as f:
        data = f.read()
    envelope.ParseFromString(data)
    # Nothing may be left over that this reader does not know.
    if envelope.SerializeToString() != data:
        raise AssertionError("%s does not re-serialize to the same bytes" % path)
    return envelope


def check_metadata(envelope):
    assert envelope.schemaVersion == 40, envelope.schemaVersion
    assert m.KorvoClientMetricsEvents.SchemaVersion.Name(envelope.schemaVersion) == "SCHEMA_VERSION_4_0_36"
    md = envelope.metadata
    assert md.device.make == md.device.model == md.os.name == "Windows"
    assert md.attributes.version == "4.51.23-7", md.attributes.version
    assert md.attributes.appName == "Korvo Enterprise"
    assert not md.attributes.isCanary and md.attributes.HasField("isCanary")
    assert md.identifiers.sentryId == "sentryid"
    assert len(md.identifiers.userMetricsId) == 36 and len(md.identifiers.deviceMetricsId) == 36
    assert not md.HasField("browser")


def check_full(envelope):
    check_metadata(envelope)
    assert len(envelope.events) == len(EXPECTED), len(envelope.events)
    for event, (member, fields) in zip(envelope.events, EXPECTED):
        assert event.WhichOneof("event") == member, (event.WhichOneof("event"), member)
        assert event.eventId == 1, (member, event.eventId)
        assert event.HasField("priority") and event.priority == 0
        assert event.isLoggedIn and not event.isSso
        if member == "messageSendCompleted":
            continue
        assert event.eventTimestamp == TIMESTAMP, (member, event.eventTimestamp)
        record = getattr(event, member)
        for path, want in fields:
            got = field(record, path)
            assert got == want, (member, path, got, want)
    # The fixed session state reports KOA through vendor 1.
    assert envelope.events[0].koa == m.KorvoClientMetricsEvents.KORVO_OPEN_ACCESS_VENDOR_1


def main():
    full = load(sys.argv[2])
    check_full(full)
    empty = load(sys.argv[3])
    check_metadata(empty)
    assert len(empty.events) == 0
    for name, envelope in (("full", full), ("empty", empty)):
        print("== %s envelope, %d events" % (name, len(envelope.events)))
        print(text_format.MessageToString(envelope), end="")
    print("OK")


if __name__ == "__main__":
    main()

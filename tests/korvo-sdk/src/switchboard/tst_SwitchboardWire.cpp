// The switchboard frame records: known bytes, the schema's defaults and
// presence rules, unknown enum values, and malformed input.
#include "Switchboard.pb.h"

#include <QProcess>
#include <QTest>

using Frame = SwitchboardMessage;

namespace {

QByteArray bytesOf(const google::protobuf::Message &message)
{
    std::string out;
    message.SerializeToString(&out);
    return QByteArray::fromStdString(out);
}

bool parses(const QByteArray &bytes, Frame *into = nullptr)
{
    Frame local;
    Frame *target = into ? into : &local;
    return target->ParseFromArray(bytes.constData(), int(bytes.size()));
}

// protoc against the schema in the source tree: "--decode" or "--encode".
QByteArray protoc(const QString &mode, const QByteArray &input, bool *ok)
{
    QProcess process;
    process.start(QStringLiteral("protoc"),
                  {mode + QStringLiteral("=SwitchboardMessage"), QStringLiteral("-I"), QStringLiteral(KORVO_PROTO_DIR),
                   QStringLiteral(KORVO_PROTO_DIR "/Switchboard.proto")});
    process.waitForStarted();
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(10000);
    *ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

} // namespace

class tst_SwitchboardWire : public QObject
{
    Q_OBJECT

private slots:
    void goldenFrames_data();
    void goldenFrames();
    void defaultsOfAbsentFields();
    void unknownEnumValueSurvives();
    void subscribeActionZeroIsWritten();
    void malformedInput_data();
    void malformedInput();
};

void tst_SwitchboardWire::goldenFrames_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("text");

    // The mock's log-on reply: response set, nothing else.
    QTest::newRow("logon reply") << QByteArray("0a020801") << QByteArray("logon {\n  response: true\n}\n");
    QTest::newRow("logon refused") << QByteArray("0a020800") << QByteArray("logon {\n  response: false\n}\n");
    QTest::newRow("empty sync end") << QByteArray("6200") << QByteArray("sync_end {\n}\n");
    QTest::newRow("kick code 4") << QByteArray("2a021004") << QByteArray("kick_user {\n  code: OIDC_NEED_MIGRATE\n}\n");
    QTest::newRow("presence active (kind 16, two-byte tag)")
        << QByteArray("820102" "0801") << QByteArray("presence {\n  status: ACTIVE\n}\n");
    QTest::newRow("download with msn 300")
        << QByteArray("5a06" "0a0161" "58ac02")
        << QByteArray("download_message {\n  message_id: \"a\"\n  seq_number: 300\n}\n");
    QTest::newRow("confirmation, negative-free uint64")
        << QByteArray("a2010408071005")
        << QByteArray("send_confirmation {\n  client_msn: 7\n  server_msn: 5\n}\n");
}

// Each known frame is what our serializer writes, what protoc reads from it,
// and what protoc writes from the text form.
void tst_SwitchboardWire::goldenFrames()
{
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, text);
    const QByteArray bytes = QByteArray::fromHex(hex);

    Frame parsed;
    QVERIFY(parses(bytes, &parsed));
    QCOMPARE(bytesOf(parsed).toHex(), hex);

    bool ok = false;
    QCOMPARE(QString::fromUtf8(protoc(QStringLiteral("--decode"), bytes, &ok)), QString::fromUtf8(text));
    QVERIFY(ok);
    QCOMPARE(protoc(QStringLiteral("--encode"), text, &ok).toHex(), hex);
    QVERIFY(ok);
}

void tst_SwitchboardWire::defaultsOfAbsentFields()
{
    Frame frame;
    QVERIFY(parses(QByteArray::fromHex("0a00"), &frame));
    QVERIFY(frame.has_logon());
    QCOMPARE(frame.logon().response(), true);
    QCOMPARE(frame.logon().api_version(), quint64(2));
    QCOMPARE(frame.logon().publish_action(), Frame::Logon::NORMAL);
    QVERIFY(!frame.logon().has_feature_flags());
    QCOMPARE(frame.logon().feature_flags().typing_indicator().refresh_time_ms(), quint64(0));

    QVERIFY(parses(QByteArray::fromHex("a20100"), &frame));
    QVERIFY(!frame.send_confirmation().has_error_code());
    QCOMPARE(int(frame.send_confirmation().error_code()), int(Frame::SendMessageConfirmation::UNKNOWN));
    QCOMPARE(int(Frame::SendMessageConfirmation::UNKNOWN), 10);

    QVERIFY(parses(QByteArray::fromHex("5a00"), &frame));
    QCOMPARE(frame.download_message().encryption_type(), Frame::DownloadMessage::KORVO);
    QCOMPARE(Frame::SendMessage().room_version(), quint64(1));

    // No kind: zero bytes both ways.
    QVERIFY(bytesOf(Frame()).isEmpty());
    QVERIFY(parses(QByteArray(), &frame));
    QCOMPARE(frame.content_case(), Frame::CONTENT_NOT_SET);
}

void tst_SwitchboardWire::unknownEnumValueSurvives()
{
    // send_confirmation { error_code: 17 } and a kick with code 9.
    const QByteArray confirmation = QByteArray::fromHex("a201022811");
    Frame frame;
    QVERIFY(parses(confirmation, &frame));
    QVERIFY(!frame.send_confirmation().has_error_code());
    QCOMPARE(int(frame.send_confirmation().error_code()), 10);
    QCOMPARE(bytesOf(frame).toHex(), confirmation.toHex());

    const QByteArray kick = QByteArray::fromHex("2a021009");
    QVERIFY(parses(kick, &frame));
    QCOMPARE(int(frame.kick_user().code()), 0);
    QCOMPARE(bytesOf(frame).toHex(), kick.toHex());
}

void tst_SwitchboardWire::subscribeActionZeroIsWritten()
{
    Frame frame;
    auto *item = frame.mutable_typing_indicator_subscribe()->add_subscription_data();
    item->set_group_id("g");
    item->set_action(Frame::SubscribeConversation::SUBSCRIBE_REQUEST);
    // kind 22, item 1 { group_id "g", action 0 }.
    QCOMPARE(bytesOf(frame).toHex(), QByteArray("b20107" "0a05" "0a0167" "1000"));
}

void tst_SwitchboardWire::malformedInput_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("group_source_domain without source") << QByteArray("ba0104" "3202" "1200");
    QTest::newRow("length runs past the end") << QByteArray("0a05" "0801");
    QTest::newRow("truncated varint") << QByteArray("5a02" "58ff");
    QTest::newRow("group never closed") << QByteArray("0b0801");
    QTest::newRow("field number zero") << QByteArray("0000");
    QTest::newRow("end group without start") << QByteArray("0c");
    QTest::newRow("length of 2^31") << QByteArray("0a8080808008");
}

void tst_SwitchboardWire::malformedInput()
{
    QFETCH(QByteArray, hex);
    QVERIFY(!parses(QByteArray::fromHex(hex)));
}

QTEST_APPLESS_MAIN(tst_SwitchboardWire)
#include "tst_SwitchboardWire.moc"

// The wire form of message bodies: golden fixtures checked against protoc in
// both directions, hand-encoded known answers, presence, defaults, closed
// enums, required fields and unknown-field preservation.
#include "formats/ControlKinds.h"
#include "formats/FileAttachment.h"
#include "formats/MessageBodyCodec.h"
#include "formats/MessageEnvelope.h"
#include "formats/ReactionList.h"
#include "formats/RoomRecovery.h"
#include "formats/RoomStateBody.h"
#include "formats/TextContent.h"
#include "formats/UploadErrorList.h"

#include "MessageBody.pb.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

namespace {

QByteArray protoc(const QString &mode, const QByteArray &input, bool *ok)
{
    QProcess p;
    p.start(qEnvironmentVariable("KORVO_PROTOC"),
            {mode + QStringLiteral("=MessageBody"), QStringLiteral("-I") + qEnvironmentVariable("KORVO_PROTO_DIR"),
             QStringLiteral("MessageBody.proto")});
    p.write(input);
    p.closeWriteChannel();
    *ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!*ok)
        qWarning() << p.readAllStandardError();
    return p.readAllStandardOutput();
}

QByteArray fixture(const QString &name)
{
    QFile f(qEnvironmentVariable("KORVO_TEST_DATA") + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

MessageBody textFixture()
{
    MessageBody body;
    MessageEnvelope::fill(&body, QStringLiteral("alice@example.org"), QStringLiteral("Sroom1"), std::nullopt);
    TextContent::Fields fields;
    fields.text = QStringLiteral("Hi @bob \U0001F600 see https://example.org");
    fields.markdownVersion = 2;
    fields.inReplyTo = QStringLiteral("m1");
    fields.mentions << TextContent::Mention{3, 7, QStringLiteral("ab12"), false};
    fields.links << TextContent::LinkInfo{QStringLiteral("https://example.org"), {}, {}, {}, {}, {}};
    TextContent::write(&body, fields, QStringLiteral("Sroom1"));
    MessageEnvelope::stampSent(&body, 1700000000);
    ReactionList::apply(&body, QStringLiteral("\U0001F44D"), QStringLiteral("ab12"), true);
    UploadErrorList::FailedRecipient suspended;
    suspended.idHash = QStringLiteral("cd34");
    suspended.suspended = true;
    UploadErrorList::recordRecipientErrors(&body, {suspended});
    return body;
}

MessageBody createRoomFixture()
{
    MessageBody body;
    MessageEnvelope::fill(&body, QStringLiteral("a@x"), QStringLiteral("Sroom"), std::nullopt);
    RoomStateBody::Room room;
    room.members << RoomStateBody::Member{QStringLiteral("aa"), QStringLiteral("a@x"), QByteArray("\x01\x02"), false}
                 << RoomStateBody::Member{QStringLiteral("bb"), QStringLiteral("b@x"), QByteArray(), false};
    room.moderators << QStringLiteral("aa");
    room.ttl = 86400;
    room.title = QStringLiteral("Team");
    room.tdfTags << QStringLiteral("secret");
    room.vault = RoomStateBody::VaultRef{QStringLiteral("g1"), QByteArray("\x00\x01", 2), QStringLiteral("ff"),
                                         QStringLiteral("d")};
    RoomStateBody::write(&body, ControlKinds::CreateRoom, room, RoomChangeSet());
    return body;
}

MessageBody fileFixture()
{
    MessageBody body;
    FileAttachment::Attachment a;
    a.name = QStringLiteral("report\u202Etxt.exe");
    a.mimeType = QStringLiteral("image/png");
    a.size = 2048;
    a.comment = QStringLiteral("look");
    a.fileHash = QStringLiteral("abc");
    a.location = FileAttachment::DownloadLocation{QStringLiteral("G"), QStringLiteral("dom"), QByteArray("\x00k", 2)};
    a.isImage = true;
    a.width = 640;
    a.height = 480;
    FileAttachment::write(&body, a, QStringLiteral("a@x"), QStringLiteral("one-to-one"),
                          MessageEnvelope::Party{QStringLiteral("b@x"), QStringLiteral("bb")});
    return body;
}

QByteArray bytesOf(const MessageBody &body)
{
    return MessageBodyCodec::serialize(body);
}

int countMessages(const google::protobuf::Descriptor *d)
{
    int n = 1;
    for (int i = 0; i < d->nested_type_count(); ++i)
        n += countMessages(d->nested_type(i));
    return n;
}

} // namespace

class tst_MessageBodyWire : public QObject
{
    Q_OBJECT

private slots:
    void goldenAgainstProtoc_data();
    void goldenAgainstProtoc();
    void knownBytes_data();
    void knownBytes();
    void unknownFieldsSurvive_data();
    void unknownFieldsSurvive();
    void missingRequiredFieldRejectsBody_data();
    void missingRequiredFieldRejectsBody();
    void defaultsAndPresence();
    void schemaShape();
    void dumpRedactsText();
};

void tst_MessageBodyWire::goldenAgainstProtoc_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fixture");
    QTest::newRow("text with mention, link, reaction, upload error") << bytesOf(textFixture()) << "body_text.txt";
    QTest::newRow("create room with vault and tags") << bytesOf(createRoomFixture()) << "body_create_room.txt";
    QTest::newRow("one-to-one image file, RLO stripped") << bytesOf(fileFixture()) << "body_file.txt";
}

void tst_MessageBodyWire::goldenAgainstProtoc()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fixture);
    const QByteArray expected = ::fixture(fixture);
    QVERIFY(!expected.isEmpty());
    bool ok = false;
    QCOMPARE(QString::fromUtf8(protoc(QStringLiteral("--decode"), bytes, &ok)), QString::fromUtf8(expected));
    QVERIFY(ok);
    QCOMPARE(protoc(QStringLiteral("--encode"), expected, &ok).toHex(), bytes.toHex());
    QVERIFY(ok);
    MessageBody parsed;
    QVERIFY(MessageBodyCodec::parse(bytes, &parsed));
    QCOMPARE(bytesOf(parsed).toHex(), bytes.toHex());
}

void tst_MessageBodyWire::knownBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expectedHex");
    MessageBody request;
    RoomRecovery::writeRequest(&request);
    // refid present and empty: the action's content is 0A 00.
    QTest::newRow("recovery request") << bytesOf(request) << QByteArray("220422020a00");
    MessageBody edit;
    edit.set_edittimestamp(0);
    edit.set_iscontentedited(true);
    // editTimestamp present with 0 is on the wire.
    QTest::newRow("edit envelope present zero") << bytesOf(edit) << QByteArray("58009001" "01");
    MessageBody hidden;
    ControlKinds::markHidden(&hidden, false);
    QTest::newRow("isHidden written false") << bytesOf(hidden) << QByteArray("b00100");
    MessageBody empty;
    QTest::newRow("empty body") << bytesOf(empty) << QByteArray("");
}

void tst_MessageBodyWire::knownBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expectedHex);
    QCOMPARE(bytes.toHex(), expectedHex);
}

void tst_MessageBodyWire::unknownFieldsSurvive_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("reserved field 13 of the body") << QByteArray("6801");
    QTest::newRow("upload error code 16") << QByteArray("7a021010");
    QTest::newRow("reserved field 9 of a room state") << QByteArray("22040a024805");
    QTest::newRow("reserved field 5 of a forward") << QByteArray("ba01022801");
    QTest::newRow("unknown field 99 of a text") << QByteArray("1203980607");
    QTest::newRow("location type 9 of a button") << QByteArray("120a1a080a06" "1a04" "1002" "1009");
}

void tst_MessageBodyWire::unknownFieldsSurvive()
{
    QFETCH(QByteArray, hex);
    const QByteArray bytes = QByteArray::fromHex(hex);
    MessageBody body;
    QVERIFY(body.ParsePartialFromArray(bytes.constData(), bytes.size()));
    MessageBody copy;
    copy.CopyFrom(body);
    QCOMPARE(bytesOf(copy).toHex(), hex);
}

void tst_MessageBodyWire::missingRequiredFieldRejectsBody_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("parses");
    QTest::newRow("text cut without endIndex") << QByteArray("12043a020801") << false;
    QTest::newRow("text cut complete") << QByteArray("12063a0408011002") << true;
    QTest::newRow("edit content carrying that text") << QByteArray("9a010612043a020801") << false;
    QTest::newRow("edit link preview carrying that text") << QByteArray("52061204" "3a020801") << false;
    QTest::newRow("attributes without isStarred") << QByteArray("22073a050a030a0161") << false;
    QTest::newRow("attributes complete") << QByteArray("22093a070a050a01611001") << true;
    QTest::newRow("table without firstColumnName") << QByteArray("1205320" "30a0161") << false;
    QTest::newRow("location button without type") << QByteArray("12061a04" "0a021a00") << false;
    QTest::newRow("dm button without userAlias") << QByteArray("12091a07" "0a052a03" "120178") << false;
}

void tst_MessageBodyWire::missingRequiredFieldRejectsBody()
{
    QFETCH(QByteArray, hex);
    QFETCH(bool, parses);
    MessageBody body;
    QCOMPARE(MessageBodyCodec::parse(QByteArray::fromHex(hex), &body), parses);
}

void tst_MessageBodyWire::defaultsAndPresence()
{
    MessageBody body;
    QCOMPARE(body.text().text(), std::string("Error"));
    QCOMPARE(body.text().markdownversion(), quint64(1));
    QCOMPARE(body.keyverify().manuallyunverified(), true);
    QCOMPARE(body.control().update().roomversion(), quint64(1));
    QCOMPARE(body.control().leave().roomversion(), quint64(1));
    MessageBody_UploadError error;
    QCOMPARE(error.errorcode(), MessageBody_UploadError::SERVER_ERROR);

    MessageBody_Text text;
    text.set_text("x");
    text.set_markdownversion(2);
    text.Clear();
    QCOMPARE(text.text(), std::string("Error"));
    QCOMPARE(text.markdownversion(), quint64(1));
    QVERIFY(!text.has_text());

    // Reaching a oneof member through its mutable accessor clears the other.
    body.mutable_text()->set_text("a");
    body.mutable_file();
    QCOMPARE(body.content_case(), MessageBody::kFile);
    QVERIFY(!body.has_text());

    // Merging switches the target's oneof to the source's case.
    MessageBody source;
    source.mutable_location()->set_latitude(1.5);
    body.MergeFrom(source);
    QCOMPARE(body.content_case(), MessageBody::kLocation);
}

void tst_MessageBodyWire::schemaShape()
{
    const auto *d = MessageBody::descriptor();
    const auto *file = d->file();
    QCOMPARE(file->message_type_count(), 1);
    QCOMPARE(countMessages(d), 52);
    QCOMPARE(file->options().java_package(), std::string("com.korvo.proto"));
    QCOMPARE(file->options().java_outer_classname(), std::string("MessageProto"));
    QCOMPARE(file->package(), std::string());
    QCOMPARE(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2);
    QCOMPARE(d->oneof_decl(0)->field_count(), 11);
    QCOMPARE(d->reserved_range_count(), 1);
    QCOMPARE(d->reserved_range(0)->start, 13);
    const auto *state = MessageBody_Control_State::descriptor();
    QCOMPARE(state->reserved_range_count(), 3);
    QVERIFY(!state->FindFieldByName("changes")->is_packed());
    QCOMPARE(MessageBody_ForwardMessage::descriptor()->reserved_range(0)->start, 5);
    QCOMPARE(MessageBody_ForwardMessage::descriptor()->reserved_range(0)->end, 9);
    QCOMPARE(MessageBody_Control::descriptor()->oneof_decl(0)->field_count(), 13);
}

void tst_MessageBodyWire::dumpRedactsText()
{
    const MessageBody body = textFixture();
    const QString dump = MessageBodyCodec::redactedDump(body);
    QVERIFY(dump.contains(QStringLiteral("markdownVersion:2")));
    QVERIFY(dump.contains(QStringLiteral("errorCode:USER_VALIDATION_ERROR")));
    QVERIFY(!dump.contains(QStringLiteral("alice")));
    QVERIFY(!dump.contains(QStringLiteral("bob")));
    QVERIFY(!dump.contains(QStringLiteral("example.org")));
}

QTEST_GUILESS_MAIN(tst_MessageBodyWire)
#include "tst_MessageBodyWire.moc"

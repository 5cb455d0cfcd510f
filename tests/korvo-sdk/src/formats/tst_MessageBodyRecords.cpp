// The envelope every writer shares, upload errors, decryption placeholders
// and the type codes derived from a body's content.
#include "formats/DecryptionPlaceholder.h"
#include "formats/MessageBodyCodec.h"
#include "formats/MessageEnvelope.h"
#include "formats/MessageTypeCode.h"
#include "formats/UploadErrorList.h"

#include "MessageBody.pb.h"
#include "MessageCollection.pb.h"

#include <QtTest>

using UploadErrorList::FailedRecipient;

namespace {

FailedRecipient recipient(const QString &hash, std::optional<int> code = std::nullopt)
{
    FailedRecipient r;
    r.idHash = hash;
    r.validationCode = code;
    return r;
}

} // namespace

Q_DECLARE_METATYPE(MessageBody)

// The helpers' type codes are the stored ones of the message collection.
#define SAME_CODE(name) \
    static_assert(int(MessageTypeCode::name) == int(MessageCollection_MessageMeta_MessageType_##name), #name)
SAME_CODE(MsgType_DecryptError);
SAME_CODE(MsgType_Unsupported);
SAME_CODE(MsgType_Text);
SAME_CODE(MsgType_KeyVerification);
SAME_CODE(MsgType_Ctrl_CreateRoom);
SAME_CODE(MsgType_Ctrl_ModifyRoomMembers);
SAME_CODE(MsgType_Ctrl_LeaveRoom);
SAME_CODE(MsgType_Ctrl_ModifyRoomParams);
SAME_CODE(MsgType_Ctrl_DeleteRoom);
SAME_CODE(MsgType_Ctrl_RecoveryRequest);
SAME_CODE(MsgType_Ctrl_RecoveryResponse);
SAME_CODE(MsgType_Ctrl_DeleteMessage);
SAME_CODE(MsgType_Ctrl_MessageAttributesMsg);
SAME_CODE(MsgType_Ctrl_MessageAttribsSyncReq);
SAME_CODE(MsgType_Ctrl_ModifyPrivateProperty);
SAME_CODE(MsgType_Ctrl_RoomKeyRequest);
SAME_CODE(MsgType_Ctrl_RoomKeyResponse);
SAME_CODE(MsgType_Ctrl_ModifyNotificationInfo);
SAME_CODE(MsgType_Ctrl_DataRetentionPolicy);
SAME_CODE(MsgType_Ctrl_IdentityWarning);
SAME_CODE(MsgType_File_FileShare);
SAME_CODE(MsgType_Call);
SAME_CODE(MsgType_CallStart);
SAME_CODE(MsgType_CallEnd);
SAME_CODE(MsgType_CallSync);
SAME_CODE(MsgType_CallMissed);
SAME_CODE(MsgType_CallDeclined);
SAME_CODE(MsgType_Location);
SAME_CODE(MsgType_Edit);
SAME_CODE(MsgType_EditReaction);
SAME_CODE(MsgType_ReadReceipt);
#undef SAME_CODE
constexpr int kTypeCodeCount = 31;

class tst_MessageBodyRecords : public QObject
{
    Q_OBJECT

private slots:
    void envelope_data();
    void envelope();
    void serverErrors();
    void recipientErrorCodes_data();
    void recipientErrorCodes();
    void recipientEntries_data();
    void recipientEntries();
    void placeholder_data();
    void placeholder();
    void placeholderNeedsConversation();
    void typeCodeFromContent_data();
    void typeCodeFromContent();
    void editedOnlyByAppliedTime();
    void everyStoredTypeCodeKnown();
};

void tst_MessageBodyRecords::envelope_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<bool>("hasMember");
    QTest::addColumn<int>("targets");
    QTest::addColumn<bool>("complete");
    QTest::newRow("room") << "Sabc" << true << 0 << true;
    QTest::newRow("group") << "Gabc" << true << 0 << true;
    QTest::newRow("one-to-one") << "abc" << true << 1 << true;
    QTest::newRow("one-to-one without member is still built") << "abc" << false << 0 << false;
    QTest::newRow("lower-case s is one-to-one") << "sabc" << true << 1 << true;
}

void tst_MessageBodyRecords::envelope()
{
    QFETCH(QString, vGroupID);
    QFETCH(bool, hasMember);
    QFETCH(int, targets);
    QFETCH(bool, complete);
    MessageBody body;
    std::optional<MessageEnvelope::Party> other;
    if (hasMember)
        other = MessageEnvelope::Party{QStringLiteral("bob@x"), QStringLiteral("b0b")};
    QCOMPARE(MessageEnvelope::fill(&body, QStringLiteral("me@x"), vGroupID, other), complete);
    QCOMPARE(body.senderusername(), std::string("me@x"));
    QCOMPARE(body.targetusers_size(), targets);
    QCOMPARE(body.targetusersv2_size(), targets);
    if (targets) {
        QCOMPARE(body.targetusers(0), std::string("bob@x"));
        QCOMPARE(body.targetusersv2(0).userid(), std::string("b0b"));
        QCOMPARE(body.targetusersv2(0).username(), std::string("bob@x"));
    }
}

void tst_MessageBodyRecords::serverErrors()
{
    MessageBody body;
    UploadErrorList::recordRecipientErrors(&body, {recipient(QStringLiteral("u1"))});
    UploadErrorList::recordServerError(&body, QStringLiteral("refused"), QStringLiteral("Bad request"));
    UploadErrorList::recordServerError(&body, QStringLiteral("Send confirmation not received from server."),
                                       QString());
    // The second failure replaced the first SERVER_ERROR entry; the user entry stays first.
    QCOMPARE(body.uploaderrors_size(), 2);
    QCOMPARE(body.uploaderrors(0).errorcode(), MessageBody_UploadError::USER_VALIDATION_ERROR);
    QCOMPARE(body.uploaderrors(1).errordetail(), std::string("Send confirmation not received from server."));
    QCOMPARE(body.uploaderrors(1).sourcedevice(), quint64(4));
    QVERIFY(body.uploaderrors(1).has_debugmessage());
    QCOMPARE(body.uploaderrors(1).users_size(), 0);

    QVERIFY(UploadErrorList::clearServerError(&body));
    QVERIFY(!UploadErrorList::clearServerError(&body));
    QCOMPARE(body.uploaderrors_size(), 1);

    UploadErrorList::recordServerError(&body, QString(), QString(), true);
    QCOMPARE(body.uploaderrors_size(), 1);
    QCOMPARE(body.uploaderrors(0).errorcode(), MessageBody_UploadError::SERVER_ERROR);
}

void tst_MessageBodyRecords::recipientErrorCodes_data()
{
    QTest::addColumn<bool>("inactive");
    QTest::addColumn<bool>("noDevices");
    QTest::addColumn<bool>("suspended");
    QTest::addColumn<bool>("notFederated");
    QTest::addColumn<int>("validation");
    QTest::addColumn<int>("code");
    QTest::newRow("inactive wins over everything") << true << true << true << true << 76 << 5;
    QTest::newRow("no devices before suspended") << false << true << true << false << 0 << 3;
    QTest::newRow("suspended") << false << false << true << true << 0 << 4;
    QTest::newRow("not federated") << false << false << false << true << 72 << 6;
    QTest::newRow("plain validation failure") << false << false << false << false << 0 << 2;
    QTest::newRow("validation 71 is general") << false << false << false << false << 71 << 2;
    QTest::newRow("validation 72") << false << false << false << false << 72 << 11;
    QTest::newRow("validation 73") << false << false << false << false << 73 << 12;
    QTest::newRow("validation 74") << false << false << false << false << 74 << 13;
    QTest::newRow("validation 75") << false << false << false << false << 75 << 14;
    QTest::newRow("validation 76") << false << false << false << false << 76 << 15;
    QTest::newRow("validation 77 is general") << false << false << false << false << 77 << 2;
}

void tst_MessageBodyRecords::recipientErrorCodes()
{
    QFETCH(bool, inactive);
    QFETCH(bool, noDevices);
    QFETCH(bool, suspended);
    QFETCH(bool, notFederated);
    QFETCH(int, validation);
    QFETCH(int, code);
    FailedRecipient r;
    r.inactive = inactive;
    r.noDevices = noDevices;
    r.suspended = suspended;
    r.notFederated = notFederated;
    if (validation)
        r.validationCode = validation;
    QCOMPARE(UploadErrorList::recipientErrorCode(r), code);
}

void tst_MessageBodyRecords::recipientEntries_data()
{
    QTest::addColumn<QVector<int>>("codes");
    QTest::addColumn<QVector<int>>("entryCodes");
    QTest::addColumn<QStringList>("rebuilt");
    QTest::newRow("all at 76: data-protection entry only") << QVector<int>{76, 76} << QVector<int>{15}
                                                           << QStringList{};
    QTest::newRow("none at 76: general entry only") << QVector<int>{0, 72} << QVector<int>{2}
                                                    << QStringList{"u0", "u1"};
    QTest::newRow("mixed: general then data-protection") << QVector<int>{76, 73} << QVector<int>{2, 15}
                                                         << QStringList{"u1"};
}

void tst_MessageBodyRecords::recipientEntries()
{
    QFETCH(QVector<int>, codes);
    QFETCH(QVector<int>, entryCodes);
    QFETCH(QStringList, rebuilt);
    std::vector<FailedRecipient> list;
    for (int i = 0; i < codes.size(); ++i)
        list.push_back(recipient(QStringLiteral("u%1").arg(i), codes[i] ? std::optional<int>(codes[i]) : std::nullopt));
    MessageBody body;
    QVERIFY(UploadErrorList::recordRecipientErrors(&body, list));
    QCOMPARE(body.uploaderrors_size(), entryCodes.size());
    for (int i = 0; i < entryCodes.size(); ++i) {
        const auto &entry = body.uploaderrors(i);
        QCOMPARE(int(entry.errorcode()), entryCodes[i]);
        QVERIFY(entry.has_errordetail() && entry.errordetail().empty());
        for (const auto &user : entry.users()) {
            QVERIFY(user.has_debugmessage());
            QCOMPARE(user.appidhashes_size(), 0);
        }
    }
    QCOMPARE(UploadErrorList::validationFailedHashes(body), rebuilt);
    // A body that already holds upload errors is left alone.
    QVERIFY(!UploadErrorList::recordRecipientErrors(&body, list));
}

void tst_MessageBodyRecords::placeholder_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("room settings 4004") << 4004 << "Ann has changed settings: ";
    QTest::newRow("data retention 4999") << 4999 << "Ann has changed settings: ";
    QTest::newRow("identity warning 5000") << 5000 << "Ann has changed settings: ";
    QTest::newRow("4500") << 4500 << "Ann has changed settings: ";
    QTest::newRow("4008 is not a control class") << 4008 << "Unable to read message.";
    QTest::newRow("text") << 1000 << "Unable to read message.";
    QTest::newRow("file") << 6000 << "Unable to read message.";
}

void tst_MessageBodyRecords::placeholder()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    DecryptionPlaceholder::Input in;
    in.vGroupID = QStringLiteral("Sroom");
    in.messageType = type;
    in.failureText = QStringLiteral("no exchange for this device");
    in.key = DecryptionPlaceholder::KeyRecord{77, true};
    const auto body = DecryptionPlaceholder::build(in);
    QVERIFY(body);
    QCOMPARE(body->content_case(), MessageBody::kDecryptionError);
    QVERIFY(!body->has_senderusername());
    const auto &e = body->decryptionerror();
    QCOMPARE(e.sourcedevice(), quint64(4));
    QCOMPARE(e.messagetype(), quint64(type));
    QVERIFY(e.haskey() && e.keyisfallback());
    QCOMPARE(e.keyeccid(), quint64(77));
    QVERIFY(!e.has_appid());
    QVERIFY(!e.has_isreported());
    QCOMPARE(DecryptionPlaceholder::displayText(*body, QStringLiteral("Ann")), text);
}

void tst_MessageBodyRecords::placeholderNeedsConversation()
{
    DecryptionPlaceholder::Input in;
    in.messageType = 1000;
    QVERIFY(!DecryptionPlaceholder::build(in));
    in.vGroupID = QStringLiteral("abc");
    in.appId = QStringLiteral("app");
    const auto body = DecryptionPlaceholder::build(in);
    QVERIFY(body);
    // Without a key record: present and false, 0, false.
    QVERIFY(body->decryptionerror().has_haskey() && !body->decryptionerror().haskey());
    QVERIFY(body->decryptionerror().has_keyeccid());
    QVERIFY(body->decryptionerror().has_keyisfallback());
    QCOMPARE(body->decryptionerror().appid(), std::string("app"));
    QVERIFY(body->decryptionerror().has_debugmessage());
}

void tst_MessageBodyRecords::typeCodeFromContent_data()
{
    QTest::addColumn<MessageBody>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("known");
    auto make = [](auto fill) { MessageBody b; fill(b); return b; };
    QTest::newRow("text") << make([](MessageBody &b) { b.mutable_text(); }) << 1000 << true;
    QTest::newRow("key verify") << make([](MessageBody &b) { b.mutable_keyverify(); }) << 3000 << true;
    QTest::newRow("delete request") << make([](MessageBody &b) { b.mutable_control()->mutable_deletemsgrequest(); }) << 4011 << true;
    QTest::newRow("attributes") << make([](MessageBody &b) { b.mutable_control()->mutable_messageattributesmsg(); }) << 4012 << true;
    QTest::newRow("private properties") << make([](MessageBody &b) { b.mutable_control()->mutable_privateproperties(); }) << 4014 << true;
    QTest::newRow("notification info") << make([](MessageBody &b) { b.mutable_control()->mutable_notificationinfo(); }) << 4017 << true;
    QTest::newRow("room update is 0") << make([](MessageBody &b) { b.mutable_control()->mutable_update(); }) << 0 << true;
    QTest::newRow("file") << make([](MessageBody &b) { b.mutable_file(); }) << 6000 << true;
    QTest::newRow("call") << make([](MessageBody &b) { b.mutable_callmessage(); }) << 7000 << true;
    QTest::newRow("location") << make([](MessageBody &b) { b.mutable_location(); }) << 8000 << true;
    QTest::newRow("edit") << make([](MessageBody &b) { b.mutable_edit(); }) << 9000 << true;
    QTest::newRow("reaction") << make([](MessageBody &b) { b.mutable_reactionmessage(); }) << 9000 << true;
    QTest::newRow("edit content") << make([](MessageBody &b) { b.mutable_editcontent(); }) << 9000 << true;
    QTest::newRow("decryption error") << make([](MessageBody &b) { b.mutable_decryptionerror(); }) << -1000 << true;
    QTest::newRow("read receipt") << make([](MessageBody &b) { b.mutable_readreceiptstatusmessage(); }) << 9200 << true;
    QTest::newRow("no content") << MessageBody() << 0 << false;
}

void tst_MessageBodyRecords::typeCodeFromContent()
{
    QFETCH(MessageBody, body);
    QFETCH(int, code);
    QFETCH(bool, known);
    const auto derived = MessageBodyCodec::typeCodeFromContent(body);
    QCOMPARE(derived.has_value(), known);
    if (known)
        QCOMPARE(*derived, code);
}

void tst_MessageBodyRecords::editedOnlyByAppliedTime()
{
    MessageBody body;
    QVERIFY(!MessageBodyCodec::isEdited(body));
    body.set_edittimestamp(0);
    QVERIFY(!MessageBodyCodec::isEdited(body));
    body.set_edittimestamp(1700000000000000ULL);
    QVERIFY(MessageBodyCodec::isEdited(body));
    QCOMPARE(MessageBodyCodec::chatIdFor(QStringLiteral("S123")), QStringLiteral("123"));
    QCOMPARE(MessageBodyCodec::chatIdFor(QStringLiteral("G123")), QStringLiteral("123"));
    QCOMPARE(MessageBodyCodec::chatIdFor(QStringLiteral("x123")), QStringLiteral("x123"));
}

void tst_MessageBodyRecords::everyStoredTypeCodeKnown()
{
    QCOMPARE(MessageCollection_MessageMeta_MessageType_descriptor()->value_count(), kTypeCodeCount);
}

QTEST_GUILESS_MAIN(tst_MessageBodyRecords)
#include "tst_MessageBodyRecords.moc"

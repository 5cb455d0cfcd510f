// Decoding stored bodies into a message's working state and display texts.
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"

#include "MessageBody.pb.h"
#include "crypto/CryptoHash.h"
#include "formats/ControlKinds.h"
#include "formats/MessageBodyCodec.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoUser.h"
#include "support/LogCapture.h"

#include <QTest>

#include <limits>

using KorvoCore::KorvoInbox;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoOutbox;
using KorvoCore::KorvoUser;

using CutList = QList<QPair<quint64, quint64>>;

namespace {

const QString kRoom = QStringLiteral("S") + QString(63, QLatin1Char('a'));
const QString kGroup = QStringLiteral("G") + QString(63, QLatin1Char('b'));
const QString kOneToOne = QString(64, QLatin1Char('c'));

QByteArray bytesOf(const MessageBody &body)
{
    return MessageBodyCodec::serialize(body);
}

MessageBody textBody(const QString &text)
{
    MessageBody body;
    body.mutable_text()->set_text(text.toStdString());
    return body;
}

void addCut(MessageBody *body, quint64 start, quint64 end)
{
    auto *cut = body->mutable_text()->add_textcut();
    cut->set_startindex(start);
    cut->set_endindex(end);
}

MessageBody settingsUpdate(const QList<MessageBody_Control_Settings_Identifier> &changes)
{
    MessageBody body;
    auto *update = body.mutable_control()->mutable_update();
    update->mutable_settings();
    for (auto change : changes)
        update->add_changes(change);
    return body;
}

} // namespace

class tst_KorvoMessageBody : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void contentKinds_data();
    void contentKinds();
    void captionHidesTheMessage();
    void unparsableBodyKeepsTheStoredText();
    void textCuts_data();
    void textCuts();
    void mentions();
    void readOutboxTakesNoMentions();
    void buttonsAndTable();
    void linksOnlyWhenInTheText();
    void fileBody();
    void locationBody();
    void systemTextsOnlyWhenComposing();
    void settingsMask_data();
    void settingsMask();
    void controlMessageText_data();
    void controlMessageText();
    void savedItemsText_data();
    void savedItemsText();
    void folderNameFromPath_data();
    void folderNameFromPath();
    void mlsPayloads_data();
    void mlsPayloads();
    void ownReadReceiptIsPurged();
    void placeholder();
    void placeholderNeedsAConversation();
    void delayedFlag_data();
    void delayedFlag();

private:
    std::unique_ptr<KorvoInbox> inbox(const QByteArray &body, qint32 type = 1000,
                                      const QString &vGroupID = kOneToOne);

    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<FakeUserSession> m_users;
    FakeMessageSession m_session;
    FakeMessageServices m_services;
};

void tst_KorvoMessageBody::initTestCase()
{
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
}

void tst_KorvoMessageBody::cleanupTestCase()
{
    m_db.reset();
}

void tst_KorvoMessageBody::init()
{
    m_users = std::make_unique<FakeUserSession>();
    m_session.servicesAbove = &m_services;
    m_services.list = std::make_unique<KorvoMessageList>();
}

void tst_KorvoMessageBody::cleanup()
{
    KorvoUser::clearCache();
    m_session.self = nullptr;
}

std::unique_ptr<KorvoInbox> tst_KorvoMessageBody::inbox(const QByteArray &body, qint32 type,
                                                          const QString &vGroupID)
{
    auto message = std::make_unique<KorvoInbox>(KorvoMessage::Downloaded, false, QStringLiteral("m-1"), vGroupID,
                                                type, 0, 1000, 0, QString(), QString(), 0, nullptr, &m_session);
    message->persist = false;
    message->bodyData = body;
    return message;
}

// One small body per content kind: the display text, hidden flag and the
// working values decoding derives.
void tst_KorvoMessageBody::contentKinds_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("bodyText");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("replyTo");
    QTest::addColumn<bool>("forwarded");

    MessageBody text = textBody(QStringLiteral("hello"));
    text.set_inreplyto("m-0");
    text.mutable_forwardmessage();
    QTest::newRow("text") << bytesOf(text) << 1000 << "hello" << false << "m-0" << true;

    MessageBody hiddenControl;
    hiddenControl.mutable_control()->mutable_leave();
    hiddenControl.set_ishidden(true);
    QTest::newRow("hidden control") << bytesOf(hiddenControl) << 4003 << "" << true << "" << false;

    MessageBody location;
    location.mutable_location()->set_latitude(1.5);
    QTest::newRow("location") << bytesOf(location) << 8000 << "I sent my location:" << false << "" << false;

    MessageBody lostText;
    lostText.mutable_decryptionerror()->set_messagetype(1000);
    QTest::newRow("lost text") << bytesOf(lostText) << -1000 << "Unable to read message." << false << "" << false;

    MessageBody lostControl;
    lostControl.mutable_decryptionerror()->set_messagetype(4002);
    QTest::newRow("lost control, no sender") << bytesOf(lostControl) << -1000 << " has changed settings: " << false
                                             << "" << false;

    MessageBody edit;
    edit.mutable_edit()->set_messageid("m-0");
    QTest::newRow("edit leaves the text") << bytesOf(edit) << 9000 << "" << false << "" << false;

    MessageBody readReceipt;
    readReceipt.mutable_readreceiptstatusmessage();
    QTest::newRow("read receipt") << bytesOf(readReceipt) << 9200 << "" << false << "" << false;
}

void tst_KorvoMessageBody::contentKinds()
{
    QFETCH(QByteArray, body);
    QFETCH(int, type);
    QFETCH(QString, bodyText);
    QFETCH(bool, hidden);
    QFETCH(QString, replyTo);
    QFETCH(bool, forwarded);
    auto message = inbox(body, type);
    message->initializeFromCachedData(false, false);
    QVERIFY(message->bodyParsed);
    QCOMPARE(message->bodyText, bodyText);
    QCOMPARE(message->isHidden, hidden);
    QCOMPARE(message->inReplyTo, replyTo);
    QCOMPARE(message->isForwarded, forwarded);
}

void tst_KorvoMessageBody::captionHidesTheMessage()
{
    MessageBody caption = textBody(QStringLiteral("a photo"));
    caption.set_isfilecaption(true);
    caption.set_captionformsgid("file-1");
    auto message = inbox(bytesOf(caption));
    message->initializeFromCachedData(false, false);
    QVERIFY(message->isHidden);
    QVERIFY(message->fieldRecord.isFileCaption);
    QCOMPARE(message->fieldRecord.captionForMsgId, QStringLiteral("file-1"));

    // A body that says false leaves an earlier hidden mark alone.
    caption.set_isfilecaption(false);
    message->bodyData = bytesOf(caption);
    message->initializeFromCachedData(false, false);
    QVERIFY(message->isHidden);
}

void tst_KorvoMessageBody::unparsableBodyKeepsTheStoredText()
{
    auto message = inbox(QByteArray("\xff\xff\xff", 3));
    message->bodyText = QStringLiteral("stored");
    LogCapture log;
    message->initializeFromCachedData(true, true);
    QVERIFY(!message->bodyParsed);
    QCOMPARE(message->bodyText, QStringLiteral("stored"));
    QVERIFY(log.contains(QStringLiteral("KORVO MESSAGE: Error - Protocol Buffer Parsing Error.")));

    // No body at all is not a failure: nothing changes.
    auto empty = inbox(QByteArray());
    empty->bodyParsed = true;
    empty->initializeFromCachedData(false, false);
    QVERIFY(empty->bodyParsed);
}

void tst_KorvoMessageBody::textCuts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<CutList>("cuts");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("warnings");
    using Cuts = CutList;
    const quint64 top = std::numeric_limits<quint64>::max();
    QTest::newRow("later cut first") << "abcdefg" << Cuts{{2, 4}, {0, 0}} << "bfg" << 0;
    QTest::newRow("cut past the end skipped") << "abcdefg" << Cuts{{5, 9}} << "abcdefg" << 1;
    QTest::newRow("cut to the end") << "abcdefg" << Cuts{{5, 7}} << "abcde" << 0;
    QTest::newRow("start after end skipped") << "abcdefg" << Cuts{{4, 2}, {0, 0}} << "bcdefg" << 1;
    QTest::newRow("index near 2^64") << "abcdefg" << Cuts{{top - 1, top}} << "abcdefg" << 1;
    QTest::newRow("start 0 end 2^64") << "abcdefg" << Cuts{{0, top}} << "abcdefg" << 1;
    QTest::newRow("surrogate pair counts two") << QString::fromUtf8("a\xF0\x9F\x98\x80z") << Cuts{{1, 2}} << "az" << 0;
}

void tst_KorvoMessageBody::textCuts()
{
    QFETCH(QString, text);
    QFETCH(CutList, cuts);
    QFETCH(QString, shown);
    QFETCH(int, warnings);
    MessageBody body = textBody(text);
    for (const auto &cut : cuts)
        addCut(&body, cut.first, cut.second);
    auto message = inbox(bytesOf(body));
    LogCapture log;
    message->initializeFromCachedData(false, false);
    QCOMPARE(message->bodyText, shown);
    QCOMPARE(log.count(QStringLiteral("Invalid TextCut values: startindex()=")), warnings);
}

void tst_KorvoMessageBody::mentions()
{
    KorvoUser *bob = KorvoUser::userForUserId(QStringLiteral("bob@example.org"), m_users.get());
    KorvoUser *self = KorvoUser::userForUserId(QStringLiteral("alice@example.com"), m_users.get());
    QVERIFY(bob && self);
    m_session.self = self;
    MessageBody body = textBody(QStringLiteral("@bob @me @all @x"));
    const auto mention = [&body](quint64 start, quint64 end, const QString &who) {
        auto *entry = body.mutable_text()->add_mentionlist();
        entry->set_startindex(start);
        entry->set_endindex(end);
        entry->set_userid(who.toStdString());
    };
    mention(0, 4, computeIdHash(QStringLiteral("bob@example.org")));
    mention(5, 8, computeIdHash(QStringLiteral("alice@example.com")));
    mention(9, 13, QStringLiteral("@all"));
    mention(14, 16, computeIdHash(QStringLiteral("nobody@example.org")));
    mention(99, 120, QStringLiteral("all"));
    auto message = inbox(bytesOf(body), 1000, kRoom);
    message->initializeFromCachedData(false, false);

    const auto &found = message->fieldRecord.mentions;
    QCOMPARE(found.size(), 4); // unknown user dropped; read from the last entry
    QVERIFY(found.at(0).mentionAll);
    QCOMPARE(found.at(0).start, 99);
    QVERIFY(found.at(1).mentionAll && !found.at(1).user);
    QCOMPARE(found.at(2).user.data(), self);
    QVERIFY(found.at(2).isSelf);
    QCOMPARE(found.at(3).user.data(), bob);
    QVERIFY(!found.at(3).isSelf);
    QVERIFY(message->fieldRecord.mentionsSelf);
    QVERIFY(message->fieldRecord.mentionsAll);
}

void tst_KorvoMessageBody::readOutboxTakesNoMentions()
{
    MessageBody body = textBody(QStringLiteral("@all"));
    auto *entry = body.mutable_text()->add_mentionlist();
    entry->set_userid("@all");
    KorvoOutbox read(KorvoMessage::Sent, 1000, 0, 1000, QByteArray(), QStringLiteral("t-1"), 0, 0, QString(),
                     QString(), 0, &m_session);
    read.persist = false;
    read.isRead = true;
    read.bodyData = bytesOf(body);
    read.initializeFromCachedData(false, false);
    QVERIFY(read.fieldRecord.mentions.isEmpty());

    KorvoOutbox unread(KorvoMessage::Sent, 1000, 0, 1000, QByteArray(), QStringLiteral("t-2"), 0, 0, QString(),
                       QString(), 0, &m_session);
    unread.persist = false;
    unread.bodyData = bytesOf(body);
    unread.initializeFromCachedData(false, false);
    QCOMPARE(unread.fieldRecord.mentions.size(), 1);
}

void tst_KorvoMessageBody::buttonsAndTable()
{
    MessageBody body = textBody(QStringLiteral("pick"));
    auto *buttons = body.mutable_text()->mutable_buttons();
    auto *url = buttons->add_button()->mutable_urlbutton();
    url->set_text("Open");
    url->set_url("https://example.org");
    auto *msg = buttons->add_button();
    msg->mutable_msgbutton()->set_text("Yes");
    msg->mutable_msgbutton()->set_message("yes please");
    msg->set_preferred(true);
    auto *where = buttons->add_button()->mutable_locationbutton();
    where->set_text("Share");
    where->set_type(MessageBody_Text_ButtonMsg::STOP_SHARE_LOCATION);
    auto *dm = buttons->add_button()->mutable_dmbutton();
    dm->set_text("Ask");
    dm->set_idhash("h");
    dm->set_useralias("bot");
    dm->set_msgtodm("hi");
    dm->set_msgtosend("sent");
    buttons->add_button(); // no content: adds nothing
    auto *table = body.mutable_text()->mutable_tablemeta();
    table->set_name("T");
    table->set_firstcolumnname("A");
    auto *item = table->add_items();
    item->set_firstcolumnvalue("1");
    item->set_response("r");

    auto message = inbox(bytesOf(body));
    message->initializeFromCachedData(false, false);
    const auto &b = message->fieldRecord.buttons;
    QCOMPARE(b.size(), 4);
    QCOMPARE(b.at(0).kind, QStringLiteral("url"));
    QCOMPARE(b.at(0).value, QStringLiteral("https://example.org"));
    QVERIFY(!b.at(0).preferred);
    QCOMPARE(b.at(1).kind, QStringLiteral("message"));
    QCOMPARE(b.at(1).value, QStringLiteral("yes please"));
    QVERIFY(b.at(1).preferred);
    QCOMPARE(b.at(2).kind, QStringLiteral("location"));
    QCOMPARE(b.at(2).locationType, 2);
    QVERIFY(b.at(2).value.isEmpty());
    QCOMPARE(b.at(3).kind, QStringLiteral("dm"));
    QCOMPARE(b.at(3).userAlias, QStringLiteral("bot"));
    QCOMPARE(b.at(3).msgToDM, QStringLiteral("hi"));
    QCOMPARE(b.at(3).msgToSend, QStringLiteral("sent"));
    QCOMPARE(b.at(3).idHash, QStringLiteral("h"));
    const auto &t = message->fieldRecord.table;
    QCOMPARE(t.name, QStringLiteral("T"));
    QCOMPARE(t.firstColumnName, QStringLiteral("A"));
    QVERIFY(t.secondColumnName.isEmpty());
    QCOMPARE(t.items.size(), 1);
    QCOMPARE(t.items.at(0).response, QStringLiteral("r"));
    QVERIFY(t.items.at(0).secondColumnValue.isEmpty());
}

void tst_KorvoMessageBody::linksOnlyWhenInTheText()
{
    MessageBody body = textBody(QStringLiteral("see https://a.example/x"));
    auto *in = body.mutable_text()->add_links();
    in->set_url("https://a.example/x");
    in->set_pagetitle("A");
    auto *out = body.mutable_text()->add_links();
    out->set_url("https://A.example/x"); // case differs: not in the text
    auto *meta = body.mutable_text()->mutable_linkimagemeta();
    meta->set_guid("g");
    meta->set_key(std::string("\x01\x02", 2));
    auto message = inbox(bytesOf(body));
    message->initializeFromCachedData(false, false);
    QCOMPARE(message->fieldRecord.links.size(), 1);
    QCOMPARE(message->fieldRecord.links.at(0).pageTitle, QStringLiteral("A"));
    QCOMPARE(message->fieldRecord.linkImageGuid, QStringLiteral("g"));
    QCOMPARE(message->fieldRecord.linkImageKey, QByteArray("\x01\x02", 2));

    // No matching link keeps the previews already there.
    body.mutable_text()->set_text("nothing here");
    message->bodyData = bytesOf(body);
    message->initializeFromCachedData(false, false);
    QCOMPARE(message->fieldRecord.links.size(), 1);
}

void tst_KorvoMessageBody::fileBody()
{
    MessageBody body;
    auto *meta = body.mutable_file()->mutable_filemetadata();
    meta->set_name(QString::fromUtf8("re\u202Eport/../fdp.exe").toStdString());
    meta->set_size(42);
    meta->add_tdftags("secret");
    body.set_senttimestamp(900);
    auto message = inbox(bytesOf(body), 6000);
    message->bodyText = QStringLiteral("old");
    message->initializeFromCachedData(false, false);
    QCOMPARE(message->fileEntries.size(), 1);
    QCOMPARE(message->fileEntries.at(0).size, quint64(42));
    QCOMPARE(message->msgFileName, QStringLiteral("reportfdp.exe"));
    QCOMPARE(message->fileTags, QJsonArray({QStringLiteral("secret")}));
    QVERIFY(message->bodyText.isEmpty());
    QCOMPARE(message->origSendTimestamp, quint64(900) * 1000000);
    QVERIFY(message->isDelayed); // timestamp 1000 is 100 s later
}

void tst_KorvoMessageBody::locationBody()
{
    MessageBody body;
    body.mutable_location()->set_latitude(52.5);
    body.mutable_location()->set_longitude(13.4);
    body.mutable_location()->set_shareexpiration(5000);
    body.set_edittimestamp(77);
    body.set_iscontentedited(true);
    auto message = inbox(bytesOf(body), 8000);
    message->initializeFromCachedData(false, false);
    QCOMPARE(message->posLatitude, 52.5);
    QCOMPARE(message->posLongitude, 13.4);
    QCOMPARE(message->locationShareExpiration, qint64(5000));
    QCOMPARE(message->editTimestamp, qint64(77));
    QVERIFY(!message->isContentEdited);
}

void tst_KorvoMessageBody::systemTextsOnlyWhenComposing()
{
    MessageBody call;
    call.mutable_callmessage()->mutable_summary();
    auto message = inbox(bytesOf(call), 7002);
    message->initializeFromCachedData(false, false);
    QVERIFY(message->bodyText.isEmpty());
    message->initializeFromCachedData(false, true);
    QCOMPARE(message->bodyText, QStringLiteral("call text"));

    // A text already there is kept.
    MessageBody control;
    control.mutable_control()->mutable_leave();
    auto named = inbox(bytesOf(control), 4003, kRoom);
    named->bodyText = QStringLiteral("kept");
    named->initializeFromCachedData(false, true);
    QCOMPARE(named->bodyText, QStringLiteral("kept"));

    // Without the services above, nothing is made.
    m_session.servicesAbove = nullptr;
    auto bare = inbox(bytesOf(call), 7002);
    bare->initializeFromCachedData(false, true);
    QVERIFY(bare->bodyText.isEmpty());
}

void tst_KorvoMessageBody::settingsMask_data()
{
    using S = MessageBody_Control_Settings;
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<uint>("mask");
    QTest::newRow("every bit") << bytesOf(settingsUpdate({S::MASTERS, S::TTL, S::TITLE, S::DESC, S::MEETINGINFO,
                                                          S::BOR, S::FILEVAULT, S::COVERIMAGE, S::TDFTAGS}))
                               << 127u;
    QTest::newRow("cover image has no bit") << bytesOf(settingsUpdate({S::COVERIMAGE})) << 0u;
    MessageBody noSettings = settingsUpdate({S::TTL});
    noSettings.mutable_control()->mutable_update()->clear_settings();
    QTest::newRow("update without settings") << bytesOf(noSettings) << 0u;
    QTest::newRow("text body") << bytesOf(textBody(QStringLiteral("x"))) << 0u;
}

void tst_KorvoMessageBody::settingsMask()
{
    QFETCH(QByteArray, body);
    QFETCH(uint, mask);
    auto message = inbox(body, 4004, kRoom);
    message->initializeFromCachedData(false, false);
    QCOMPARE(message->settingsChangeMask(), mask);
}

void tst_KorvoMessageBody::controlMessageText_data()
{
    using S = MessageBody_Control_Settings;
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    const QByteArray none = bytesOf(settingsUpdate({}));
    const QByteArray moderators = bytesOf(settingsUpdate({S::MASTERS, S::FILEVAULT}));
    const QByteArray saved = bytesOf(settingsUpdate({S::FILEVAULT}));
    const QByteArray title = bytesOf(settingsUpdate({S::TITLE}));
    QTest::newRow("room create, impersonal") << kRoom << 4001 << none << "" << "Created the room";
    QTest::newRow("room create, named") << kRoom << 4001 << none << "Bo" << "Bo created the room";
    QTest::newRow("group create, named") << kGroup << 4001 << none << "Bo" << "Bo created the group";
    QTest::newRow("group members, impersonal") << kGroup << 4002 << none << "" << "Changed group members.";
    QTest::newRow("room members, named") << kRoom << 4002 << none << "Bo" << "Bo changed room members.";
    QTest::newRow("group leave, named") << kGroup << 4003 << none << "Bo" << "Bo left the group.";
    QTest::newRow("room leave, impersonal") << kRoom << 4003 << none << "" << "Left the room.";
    QTest::newRow("moderators win over saved items") << kRoom << 4004 << moderators << "" << "Changed room moderators.";
    QTest::newRow("moderators, named") << kGroup << 4004 << moderators << "Bo" << "Bo changed group moderators.";
    QTest::newRow("saved items, named") << kRoom << 4004 << saved << "Bo" << "Bo updated saved items.";
    QTest::newRow("saved items, impersonal") << kRoom << 4004 << saved << "" << "Updated saved items.";
    QTest::newRow("settings, impersonal") << kRoom << 4004 << title << "" << "Changed room settings.";
    QTest::newRow("settings, named") << kGroup << 4004 << title << "Bo" << "Bo changed group settings.";
    QTest::newRow("delete, named") << kRoom << 4005 << none << "Bo" << "Bo has deleted this room.";
    QTest::newRow("delete, impersonal") << kGroup << 4005 << none << "" << "Deleted this group.";
    QTest::newRow("other type") << kRoom << 4011 << none << "Bo" << "";
    QTest::newRow("one-to-one create") << kOneToOne << 4001 << none << "Bo" << "";
    QTest::newRow("one-to-one leave") << kOneToOne << 4003 << none << "" << "";
    QTest::newRow("one-to-one settings") << kOneToOne << 4004 << moderators << "Bo" << "";
}

void tst_KorvoMessageBody::controlMessageText()
{
    QFETCH(QString, vGroupID);
    QFETCH(int, type);
    QFETCH(QByteArray, body);
    QFETCH(QString, name);
    QFETCH(QString, text);
    auto message = inbox(body, type, vGroupID);
    message->initializeFromCachedData(false, false);
    QCOMPARE(message->controlMessageText(name), text);
}

void tst_KorvoMessageBody::savedItemsText_data()
{
    using A = MessageBody_Control_FileMgtAction;
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("impacted");
    QTest::addColumn<QString>("text");
    QTest::newRow("create top") << int(A::CREATE) << int(A::FOLDER) << "" << 0 << "Created N folder";
    QTest::newRow("create in") << int(A::CREATE) << int(A::FOLDER) << "/a/b" << 0 << "Created N folder in b folder";
    QTest::newRow("upload top") << int(A::UPLOAD) << int(A::FILE) << "/" << 0 << "Uploaded N";
    QTest::newRow("upload in") << int(A::UPLOAD) << int(A::FILE) << "/a" << 0 << "Uploaded N to a folder";
    QTest::newRow("save") << int(A::SAVE) << int(A::FILE) << "/a" << 0 << "Saved file N from messages";
    QTest::newRow("rename folder") << int(A::RENAME) << int(A::FOLDER) << "" << 0 << "Renamed O to N";
    QTest::newRow("rename file") << int(A::RENAME) << int(A::FILE) << "" << 0 << "Renamed O to N";
    QTest::newRow("move file top") << int(A::MOVE) << int(A::FILE) << "" << 0 << "Moved N to Files";
    QTest::newRow("move folder top") << int(A::MOVE) << int(A::FOLDER) << "" << 0 << "Moved N folder to Files";
    QTest::newRow("move file in") << int(A::MOVE) << int(A::FILE) << "/x" << 0 << "Moved N to x folder";
    QTest::newRow("move folder in") << int(A::MOVE) << int(A::FOLDER) << "/x" << 0 << "Moved N folder to x folder";
    QTest::newRow("delete file top") << int(A::DELETE) << int(A::FILE) << "" << 0 << "Deleted N";
    QTest::newRow("delete file in") << int(A::DELETE) << int(A::FILE) << "/x" << 0 << "Deleted N in x folder";
    QTest::newRow("delete folder /") << int(A::DELETE) << int(A::FOLDER) << "/" << 0 << "Deleted N folder";
    QTest::newRow("delete folder 1") << int(A::DELETE) << int(A::FOLDER) << "" << 1
                                     << "Deleted N folder and all of its contents";
    QTest::newRow("delete folder in") << int(A::DELETE) << int(A::FOLDER) << "/a/b" << 0 << "Deleted N folder in b";
    QTest::newRow("delete folder in, 1") << int(A::DELETE) << int(A::FOLDER) << "/a/b" << 1
                                         << "Deleted N folder and all of its contents in b";
    QTest::newRow("delete folder, 2 files") << int(A::DELETE) << int(A::FOLDER) << "" << 2 << "Updated saved items.";
    QTest::newRow("upload folder") << int(A::UPLOAD) << int(A::FOLDER) << "" << 0 << "Updated saved items.";
    QTest::newRow("unknown") << int(A::UNKNOWN) << int(A::FILE) << "" << 0 << "Updated saved items.";
}

void tst_KorvoMessageBody::savedItemsText()
{
    QFETCH(int, action);
    QFETCH(int, target);
    QFETCH(QString, path);
    QFETCH(int, impacted);
    QFETCH(QString, text);
    MessageBody body = settingsUpdate({MessageBody_Control_Settings::FILEVAULT});
    auto *entry = body.mutable_control()->mutable_update()->mutable_filevaultinfo()->add_action();
    entry->set_action(MessageBody_Control_FileMgtAction_ActionType(action));
    entry->set_target(MessageBody_Control_FileMgtAction_TargetType(target));
    entry->set_name("N");
    entry->set_oldname("O");
    if (!path.isEmpty())
        entry->set_path(path.toStdString());
    for (int i = 0; i < impacted; ++i)
        entry->add_impactedfile("f");
    QCOMPARE(KorvoMessage::savedItemsText(body), text);
    auto message = inbox(bytesOf(body), 4004, kRoom);
    message->initializeFromCachedData(false, false);
    QCOMPARE(message->controlMessageText(QString()), text);
}

void tst_KorvoMessageBody::folderNameFromPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::newRow("root") << "/" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("nested") << "/a/b" << "b";
    QTest::newRow("trailing slash") << "/a/" << "";
    QTest::newRow("no slash") << "a" << "a";
    QTest::newRow("double slash") << "//" << "";
}

void tst_KorvoMessageBody::folderNameFromPath()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QCOMPARE(KorvoMessage::folderNameFromPath(path), folder);
}

void tst_KorvoMessageBody::mlsPayloads_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    MessageBody identity;
    ControlKinds::writeIdentityWarning(&identity, QStringLiteral("bob"), QStringLiteral("example.org"));
    MessageBody create;
    create.mutable_control()->mutable_update()->set_justcreated(true);
    MessageBody destroy;
    destroy.mutable_control()->mutable_destroy();
    QTest::newRow("identity warning composed") << 5000 << bytesOf(identity) << "identity changed";
    QTest::newRow("create composed") << 4001 << bytesOf(create) << "control text";
    QTest::newRow("delete not composed") << 4005 << bytesOf(destroy) << "";
}

void tst_KorvoMessageBody::mlsPayloads()
{
    QFETCH(int, type);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    auto message = inbox(QByteArray(), type, kRoom);
    message->state = KorvoMessage::Undownloaded;
    QVERIFY(message->loadMlsPayload(body, 60, 5));
    QCOMPARE(message->bodyText, text);
    QCOMPARE(message->decodeMode, 2);
    QCOMPARE(message->state, int(KorvoMessage::Downloaded));
    QCOMPARE(message->destructTime, 1060);
    QCOMPARE(message->bor, 5);

    LogCapture log;
    auto untyped = inbox(QByteArray(), 0, kRoom);
    QVERIFY(!untyped->loadMlsPayload(body, 0, 0));
    QVERIFY(log.contains(QStringLiteral("MLS PAYLOAD: Unsupported message type.")));
    QVERIFY(!message->loadMlsPayload(QByteArray(), 0, 0));
    QVERIFY(log.contains(QStringLiteral("MLS PAYLOAD: Invalid/empty message payload.")));
}

void tst_KorvoMessageBody::ownReadReceiptIsPurged()
{
    KorvoUser *self = KorvoUser::userForUserId(QStringLiteral("alice@example.com"), m_users.get());
    m_session.self = self;
    MessageBody receipt;
    receipt.mutable_readreceiptstatusmessage();
    auto own = inbox(QByteArray(), 9200);
    own->senderUserID = self->userIDHash;
    QVERIFY(own->setPlainPayload(bytesOf(receipt)));
    QVERIFY(own->deleted);
    QVERIFY(!own->bodyParsed); // never decoded

    // The copy in our outbox also leaves its conversation's list.
    KorvoDBObject conversation;
    KorvoOutbox sent(KorvoMessage::Sent, 1000, 0, 9200, QByteArray(), QStringLiteral("t-rr"), 0, 0,
                     self->userIDHash, QString(), 0, &m_session);
    sent.persist = false;
    sent.convo = &conversation;
    m_services.list->addItem(QStringLiteral("t-rr"), &sent, false);
    QVERIFY(sent.setPlainPayload(bytesOf(receipt)));
    QVERIFY(sent.deleted);
    QVERIFY(!m_services.list->findItem(QStringLiteral("t-rr")));
    QCOMPARE(sent.removalReason, QStringLiteral("other"));

    auto theirs = inbox(QByteArray(), 9200);
    theirs->senderUserID = QStringLiteral("someone-else");
    QVERIFY(theirs->setPlainPayload(bytesOf(receipt)));
    QVERIFY(!theirs->deleted);
    QVERIFY(theirs->bodyParsed);
    QCOMPARE(theirs->destructTime, 1000 + 31536000);
    QCOMPARE(theirs->ttl, 31536000);

    LogCapture log;
    QVERIFY(!theirs->setPlainPayload(QByteArray()));
    QVERIFY(log.contains(QStringLiteral("Message is missing required information")));
}

void tst_KorvoMessageBody::placeholder()
{
    auto message = inbox(QByteArray(), 4002, kRoom);
    message->ttl = 60;
    message->destructTime = 1060;
    KorvoDBObject conversation; // any live conversation object
    message->convo = &conversation;
    QVERIFY(message->makeDecryptionErrorPlaceholder(KorvoMessage::KeyRecord{77, true}, QStringLiteral("bad mac")));
    QCOMPARE(message->type, -1000);
    QCOMPARE(message->msgClass, 0);
    QCOMPARE(message->ttl, 0);
    QCOMPARE(message->destructTime, 0);
    QCOMPARE(message->bodyText, QStringLiteral(" has changed settings: "));
    MessageBody stored;
    QVERIFY(MessageBodyCodec::parse(message->bodyData, &stored));
    const auto &error = stored.decryptionerror();
    QCOMPARE(error.messagetype(), quint64(4002));
    QCOMPARE(error.sourcedevice(), quint64(4));
    QVERIFY(error.haskey());
    QCOMPARE(error.keyeccid(), quint64(77));
    QVERIFY(error.keyisfallback());
    QCOMPARE(QString::fromStdString(error.appid()), QStringLiteral("own-app"));
    QCOMPARE(QString::fromStdString(error.debugmessage()), QStringLiteral("bad mac"));

    auto keyless = inbox(QByteArray(), 1000, kOneToOne);
    QVERIFY(keyless->makeDecryptionErrorPlaceholder(std::nullopt, QString()));
    MessageBody plain;
    QVERIFY(MessageBodyCodec::parse(keyless->bodyData, &plain));
    QVERIFY(!plain.decryptionerror().haskey());
    QVERIFY(!plain.decryptionerror().has_appid()); // no conversation known here
    QCOMPARE(keyless->bodyText, QStringLiteral("Unable to read message."));
}

void tst_KorvoMessageBody::placeholderNeedsAConversation()
{
    auto message = inbox(QByteArray(), 1000, QString());
    LogCapture log;
    QVERIFY(!message->makeDecryptionErrorPlaceholder(std::nullopt, QString()));
    QCOMPARE(message->type, 1000);
    QVERIFY(log.contains(
        QStringLiteral("DECRYPTION ERROR: Cannot create placeholder for decryption error, vgroupID is empty.")));
}

void tst_KorvoMessageBody::delayedFlag_data()
{
    QTest::addColumn<int>("timestamp");
    QTest::addColumn<quint64>("sent");
    QTest::addColumn<bool>("delayed");
    QTest::newRow("no send time") << 1000 << quint64(0) << false;
    QTest::newRow("59 s") << 1000 << quint64(941) * 1000000 + 999999 << false;
    QTest::newRow("60 s") << 1000 << quint64(940) * 1000000 + 999999 << true;
    QTest::newRow("sent later") << 1000 << quint64(2000) * 1000000 << false;
}

void tst_KorvoMessageBody::delayedFlag()
{
    QFETCH(int, timestamp);
    QFETCH(quint64, sent);
    QFETCH(bool, delayed);
    auto message = inbox(QByteArray());
    message->timestamp = timestamp;
    message->origSendTimestamp = sent;
    message->updateDelayedFlag();
    QCOMPARE(message->isDelayed, delayed);
}

QTEST_GUILESS_MAIN(tst_KorvoMessageBody)
#include "tst_KorvoMessageBody.moc"

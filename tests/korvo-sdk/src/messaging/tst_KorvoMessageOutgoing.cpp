// Bodies of outgoing messages: building, serialising, links and the upload
// errors of recipients a send could not reach.
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"

#include "MessageBody.pb.h"
#include "crypto/CryptoHash.h"
#include "formats/MessageBodyCodec.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoUser.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoMessageFieldRecord;
using KorvoCore::KorvoMessageMention;
using KorvoCore::KorvoOutbox;
using KorvoCore::KorvoUser;

namespace {

const QString kRoom = QStringLiteral("S") + QString(63, QLatin1Char('a'));
const QString kOneToOne = QString(64, QLatin1Char('c'));

// protoc's encoding of a text-format body: an independent writer.
QByteArray protocEncode(const QByteArray &textFormat)
{
    QProcess p;
    p.start(qEnvironmentVariable("KORVO_PROTOC"),
            {QStringLiteral("--encode=MessageBody"), QStringLiteral("-I") + qEnvironmentVariable("KORVO_PROTO_DIR"),
             QStringLiteral("MessageBody.proto")});
    p.write(textFormat);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

QStringList urls(const QList<KorvoCore::KorvoLinkInfo> &links)
{
    QStringList list;
    for (const auto &link : links)
        list << link.url;
    return list;
}

} // namespace

class tst_KorvoMessageOutgoing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void roomBodyMatchesTheIndependentEncoder();
    void editBody();
    void replyAndCaption();
    void oneToOneTargetsAndNoMentions();
    void oneToOneWithoutMembers();
    void noConversation();
    void buttonKinds_data();
    void buttonKinds();
    void tableRules_data();
    void tableRules();
    void serializeClearsTheBody();
    void detectLinks_data();
    void detectLinks();
    void fieldsWithLinks();
    void syncUploadErrorsToThePeers();
    void syncUploadErrorsFromThePeers();
    void syncUploadErrorsLeavesBothSides();
    void replacingBodies();

private:
    KorvoUser *user(const QString &userId);
    std::unique_ptr<KorvoOutbox> outbox();

    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<FakeUserSession> m_users;
    FakeMessageSession m_session;
    FakeMessageServices m_services;
    KorvoUser *m_self = nullptr;
};

void tst_KorvoMessageOutgoing::initTestCase()
{
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
    m_users = std::make_unique<FakeUserSession>();
}

void tst_KorvoMessageOutgoing::cleanupTestCase()
{
    m_db.reset();
}

void tst_KorvoMessageOutgoing::init()
{
    m_self = user(QStringLiteral("alice@example.com"));
    QVERIFY(m_self);
    m_session.self = m_self;
    m_session.servicesAbove = &m_services;
    m_services.previews = true;
    m_services.deniedUrls.clear();
}

void tst_KorvoMessageOutgoing::cleanup()
{
    m_session.self = nullptr;
    KorvoUser::clearCache();
}

KorvoUser *tst_KorvoMessageOutgoing::user(const QString &userId)
{
    return KorvoUser::userForUserId(userId, m_users.get());
}

std::unique_ptr<KorvoOutbox> tst_KorvoMessageOutgoing::outbox()
{
    auto message = std::make_unique<KorvoOutbox>(KorvoMessage::Unsent, 1000, 0, 1000, QByteArray(),
                                                 QStringLiteral("t-1"), 0, 0, QString(), QString(), 0, &m_session);
    message->persist = false;
    return message;
}

void tst_KorvoMessageOutgoing::roomBodyMatchesTheIndependentEncoder()
{
    KorvoUser *bob = user(QStringLiteral("bob@example.org"));
    KorvoConvo room(m_users.get(), kRoom);
    KorvoMessageFieldRecord record;
    record.markdownVersion = 2;
    record.inReplyTo = QStringLiteral("m1");
    record.addMention(KorvoMessageMention{bob, 0, 4, false, false});
    record.addMention(KorvoMessageMention{nullptr, 5, 9, false, true});
    record.addButton(QStringLiteral("url"), QStringLiteral("Open"), QStringLiteral("https://example.org"), 0, true,
                     {}, {}, {}, {});
    record.textCuts << qMakePair(quint64(1), quint64(2));
    KorvoCore::KorvoLinkInfo link;
    link.url = QStringLiteral("https://example.org");
    link.pageTitle = QStringLiteral("Example");
    link.siteName = QStringLiteral("not sent");
    record.links << link;

    MessageBody body;
    KorvoMessage::buildMessageBody(&m_session, body, QStringLiteral("@bob @all see https://example.org"), &room,
                                   record);
    const QByteArray bytes = KorvoMessage::serializeBody(body);

    QFile fixture(QStringLiteral(KORVO_MESSAGING_TEST_DATA "/outgoing_room_text.txt"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QByteArray text = fixture.readAll();
    text.replace("BOBHASH", computeIdHash(QStringLiteral("bob@example.org")).toUtf8());
    const QByteArray expected = protocEncode(text);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(bytes.toHex(), expected.toHex());
}

void tst_KorvoMessageOutgoing::editBody()
{
    KorvoConvo room(m_users.get(), kRoom);
    KorvoMessageFieldRecord record;
    record.setEditedMessageId(QStringLiteral("m-old"));
    MessageBody body;
    KorvoMessage::buildMessageBody(&m_session, body, QStringLiteral("fixed"), &room, record);
    QCOMPARE(body.content_case(), MessageBody::kEditContent);
    QCOMPARE(body.editcontent().messageid(), std::string("m-old"));
    QCOMPARE(body.editcontent().text().text(), std::string("fixed"));
    QVERIFY(body.has_edittimestamp() && body.edittimestamp() == 0);
    QVERIFY(body.has_iscontentedited() && body.iscontentedited());

    // Parsed back by the decoder, an edit shows nothing of its own.
    auto message = outbox();
    message->bodyData = KorvoMessage::serializeBody(body);
    message->initializeFromCachedData(false, false);
    QVERIFY(message->bodyParsed);
    QVERIFY(message->bodyText.isEmpty());
}

void tst_KorvoMessageOutgoing::replyAndCaption()
{
    KorvoConvo room(m_users.get(), kRoom);
    KorvoMessageFieldRecord record;
    record.inReplyTo = QStringLiteral("m-1");
    record.isFileCaption = true;
    record.captionForMsgId = QStringLiteral("file-9");
    MessageBody body;
    KorvoMessage::buildMessageBody(&m_session, body, QStringLiteral("look"), &room, record);
    auto message = outbox();
    message->bodyData = KorvoMessage::serializeBody(body);
    message->initializeFromCachedData(false, false);
    QCOMPARE(message->inReplyTo, QStringLiteral("m-1"));
    QVERIFY(message->isHidden);
    QCOMPARE(message->fieldRecord.captionForMsgId, QStringLiteral("file-9"));
    QCOMPARE(message->bodyText, QStringLiteral("look"));
}

void tst_KorvoMessageOutgoing::oneToOneTargetsAndNoMentions()
{
    KorvoUser *bob = user(QStringLiteral("bob@example.org"));
    KorvoConvo direct(m_users.get(), kOneToOne);
    direct.addMember(bob);
    KorvoMessageFieldRecord record;
    record.addMention(KorvoMessageMention{bob, 0, 4, false, false});
    record.addMention(KorvoMessageMention{nullptr, 0, 4, false, true});
    MessageBody body;
    KorvoMessage::buildMessageBody(&m_session, body, QStringLiteral("@bob"), &direct, record);
    QCOMPARE(body.text().mentionlist_size(), 0);
    QCOMPARE(body.targetusers_size(), 1);
    QCOMPARE(body.targetusers(0), std::string("bob@example.org"));
    QCOMPARE(body.targetusersv2(0).username(), std::string("bob@example.org"));
    QCOMPARE(QString::fromStdString(body.targetusersv2(0).userid()), computeIdHash(QStringLiteral("bob@example.org")));
    QCOMPARE(body.senderusername(), std::string("alice@example.com"));
}

void tst_KorvoMessageOutgoing::oneToOneWithoutMembers()
{
    KorvoConvo direct(m_users.get(), kOneToOne);
    LogCapture log;
    MessageBody body;
    KorvoMessage::buildMessageBody(&m_session, body, QStringLiteral("hi"), &direct, KorvoMessageFieldRecord());
    QCOMPARE(body.targetusers_size(), 0);
    QCOMPARE(body.text().text(), std::string("hi"));
    QCOMPARE(log.lines(QtCriticalMsg).size(), 1);
    QVERIFY(log.contains(QStringLiteral("KORVO MESSAGE: Error - empty all users for")));
}

void tst_KorvoMessageOutgoing::noConversation()
{
    KorvoUser *bob = user(QStringLiteral("bob@example.org"));
    KorvoMessageFieldRecord record;
    record.mentionsAll = true;
    record.addMention(KorvoMessageMention{bob, 0, 4, false, false});
    KorvoCore::KorvoLinkInfo link;
    link.url = QStringLiteral("https://example.org");
    record.links << link;
    MessageBody body;
    KorvoMessage::buildMessageBody(&m_session, body, QStringLiteral("@bob https://example.org"), nullptr, record);
    QCOMPARE(body.text().mentionlist_size(), 0);
    QCOMPARE(body.text().links_size(), 0);
    QCOMPARE(body.targetusers_size(), 0);
    QCOMPARE(body.senderusername(), std::string("alice@example.com"));
}

void tst_KorvoMessageOutgoing::buttonKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("content");
    QTest::newRow("url") << "url" << int(MessageBody_Text_ButtonMsg_Button::kUrlButton);
    QTest::newRow("message") << "message" << int(MessageBody_Text_ButtonMsg_Button::kMsgButton);
    QTest::newRow("location") << "location" << int(MessageBody_Text_ButtonMsg_Button::kLocationButton);
    QTest::newRow("dm") << "dm" << int(MessageBody_Text_ButtonMsg_Button::kDmButton);
    QTest::newRow("URL is another kind") << "URL" << -1;
    QTest::newRow("Dm is another kind") << "Dm" << -1;
    QTest::newRow("empty") << "" << -1;
}

void tst_KorvoMessageOutgoing::buttonKinds()
{
    QFETCH(QString, kind);
    QFETCH(int, content);
    KorvoMessageFieldRecord record;
    record.addButton(kind, QString(), QStringLiteral("v"), 1, false, {}, {}, QStringLiteral("h"), QStringLiteral("a"));
    MessageBody body;
    KorvoMessage::buildMessageBody(&m_session, body, QStringLiteral("x"), nullptr, record);
    const auto &buttons = body.text().buttons().button();
    QCOMPARE(buttons.size(), content < 0 ? 0 : 1);
    if (content < 0)
        return;
    QCOMPARE(int(buttons.Get(0).content_case()), content);
    QVERIFY(!buttons.Get(0).has_preferred());
}

void tst_KorvoMessageOutgoing::tableRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("sent");
    QTest::newRow("complete") << "T" << "A" << 1 << true;
    QTest::newRow("no items") << "T" << "A" << 0 << false;
    QTest::newRow("no name") << "" << "A" << 1 << false;
    QTest::newRow("no first column") << "T" << "" << 1 << false;
}

void tst_KorvoMessageOutgoing::tableRules()
{
    QFETCH(QString, name);
    QFETCH(QString, first);
    QFETCH(int, items);
    QFETCH(bool, sent);
    KorvoMessageFieldRecord record;
    record.table.name = name;
    record.table.firstColumnName = first;
    for (int i = 0; i < items; ++i)
        record.addTableItem(QStringLiteral("1"), QString(), QStringLiteral("r"));
    MessageBody body;
    KorvoMessage::buildMessageBody(&m_session, body, QStringLiteral("x"), nullptr, record);
    QCOMPARE(body.text().has_tablemeta(), sent);
    if (sent) {
        QVERIFY(!body.text().tablemeta().has_secondcolumnname());
        QVERIFY(!body.text().tablemeta().items(0).has_secondcolumnvalue());
    }
}

void tst_KorvoMessageOutgoing::serializeClearsTheBody()
{
    MessageBody body;
    body.mutable_text()->set_text("secret");
    const QByteArray bytes = KorvoMessage::serializeBody(body);
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(body.content_case(), MessageBody::CONTENT_NOT_SET);
    MessageBody back;
    QVERIFY(MessageBodyCodec::parse(bytes, &back));
    QCOMPARE(back.text().text(), std::string("secret"));

    auto message = outbox();
    message->bodyData = bytes;
    message->initializeFromCachedData(false, false);
    const qsizetype length = message->bodyData.size();
    message->clearBody();
    QCOMPARE(message->bodyData, QByteArray(length, '\0'));
    QCOMPARE(message->messageBody->content_case(), MessageBody::CONTENT_NOT_SET);
}

void tst_KorvoMessageOutgoing::detectLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");
    QTest::newRow("markdown link with an extra paren")
        << "see [docs](https://example.org/a))" << QStringList{"https://example.org/a"};
    QTest::newRow("balanced parens kept") << "https://example.org/wiki/A_(b)" << QStringList{"https://example.org/wiki/A_(b)"};
    QTest::newRow("http ignored") << "http://example.org and HTTPS://Example.org/x"
                                  << QStringList{"HTTPS://Example.org/x"};
    QTest::newRow("duplicates once") << "https://a.example https://a.example" << QStringList{"https://a.example"};
    QTest::newRow("denied URL dropped") << "https://denied.example/x https://ok.example"
                                        << QStringList{"https://ok.example"};
    QTest::newRow("before a quote") << "\"https://example.org/q\" said" << QStringList{"https://example.org/q"};
    QTest::newRow("before a curly quote") << QString::fromUtf8("\u201Chttps://example.org/q\u201D")
                                          << QStringList{"https://example.org/q"};
    QTest::newRow("trailing full stop") << "go to https://example.org." << QStringList{"https://example.org"};
    QTest::newRow("no links") << "nothing" << QStringList{};
}

void tst_KorvoMessageOutgoing::detectLinks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, links);
    m_services.deniedUrls = QStringList{QStringLiteral("https://denied.example/x")};
    auto message = outbox();
    QCOMPARE(urls(message->detectLinks(text)), links);
}

void tst_KorvoMessageOutgoing::fieldsWithLinks()
{
    auto message = outbox();
    QString text = QStringLiteral("https://example.org ") + QString(20000, QLatin1Char('x'));
    KorvoMessageFieldRecord record;
    record.inReplyTo = QStringLiteral("m");
    const KorvoMessageFieldRecord withLinks = message->fieldsWithLinks(record, text);
    QCOMPARE(text.size(), 10000);
    QCOMPARE(urls(withLinks.links), QStringList{QStringLiteral("https://example.org")});
    QCOMPARE(withLinks.inReplyTo, QStringLiteral("m"));

    m_services.previews = false;
    QString again = QStringLiteral("https://example.org");
    QVERIFY(message->fieldsWithLinks(record, again).links.isEmpty());
}

void tst_KorvoMessageOutgoing::syncUploadErrorsToThePeers()
{
    KorvoUser *bob = user(QStringLiteral("bob@example.org"));
    KorvoUser *carol = user(QStringLiteral("carol@example.org"));
    KorvoUser *dave = user(QStringLiteral("dave@example.org"));
    carol->isSuspended = true;
    auto message = outbox();
    MessageBody body;
    body.mutable_text()->set_text("x");
    message->bodyData = MessageBodyCodec::serialize(body);
    message->invalidUsers = {bob, carol, dave};
    QHash<KorvoDBObject *, qint32> codes{{dave, 76}, {bob, 73}};
    QVERIFY(message->syncUploadErrors(codes));
    QVERIFY(codes.isEmpty());

    MessageBody stored;
    QVERIFY(MessageBodyCodec::parse(message->bodyData, &stored));
    QCOMPARE(stored.text().text(), std::string("x"));
    QCOMPARE(stored.uploaderrors_size(), 2);
    const auto &validation = stored.uploaderrors(0);
    QCOMPARE(int(validation.errorcode()), 2);
    QCOMPARE(validation.users_size(), 2);
    QCOMPARE(int(validation.users(0).errorcode()), 12); // bob: guest blocked
    QCOMPARE(int(validation.users(1).errorcode()), 4);  // carol: suspended
    QCOMPARE(QString::fromStdString(validation.users(1).idhash()), computeIdHash(QStringLiteral("carol@example.org")));
    const auto &notAuthorised = stored.uploaderrors(1);
    QCOMPARE(int(notAuthorised.errorcode()), 15);
    QCOMPARE(notAuthorised.users_size(), 1);
    QCOMPARE(int(notAuthorised.users(0).errorcode()), 15);

    // Once written, a second sync changes nothing.
    const QByteArray before = message->bodyData;
    QHash<KorvoDBObject *, qint32> none;
    QVERIFY(!message->syncUploadErrors(none));
    QCOMPARE(message->bodyData, before);
}

void tst_KorvoMessageOutgoing::syncUploadErrorsFromThePeers()
{
    KorvoUser *bob = user(QStringLiteral("bob@example.org"));
    MessageBody body;
    body.mutable_text()->set_text("x");
    auto *entry = body.add_uploaderrors();
    entry->set_errorcode(MessageBody_UploadError::USER_VALIDATION_ERROR);
    entry->add_users()->set_idhash(computeIdHash(QStringLiteral("bob@example.org")).toStdString());
    entry->add_users()->set_idhash("unknown");
    auto *tdf = body.add_uploaderrors();
    tdf->set_errorcode(MessageBody_UploadError::TDF_USER_NOT_AUTHORIZED);
    tdf->add_users()->set_idhash(computeIdHash(QStringLiteral("alice@example.com")).toStdString());
    auto message = outbox();
    message->bodyData = MessageBodyCodec::serialize(body);
    message->initializeFromCachedData(false, false); // decoding rebuilds the list
    QCOMPARE(message->invalidUsers.size(), 1);
    QCOMPARE(message->invalidUsers.at(0).data(), bob);
}

void tst_KorvoMessageOutgoing::syncUploadErrorsLeavesBothSides()
{
    auto message = outbox();
    QHash<KorvoDBObject *, qint32> none;
    QVERIFY(!message->syncUploadErrors(none)); // no users, no errors
}

void tst_KorvoMessageOutgoing::replacingBodies()
{
    auto message = outbox();
    MessageBody body;
    body.mutable_text()->set_text("first");
    message->setMessageBody(body, true, false);
    QCOMPARE(message->bodyText, QStringLiteral("first"));
    QVERIFY(message->dirty);

    body.mutable_text()->set_text("second");
    message->setBodyData(MessageBodyCodec::serialize(body), false, false);
    QCOMPARE(message->bodyText, QStringLiteral("second"));

    message->messageBody->mutable_text()->set_text("third");
    QVERIFY(message->reserializeBody(false, false));
    MessageBody back;
    QVERIFY(MessageBodyCodec::parse(message->bodyData, &back));
    QCOMPARE(back.text().text(), std::string("third"));
}

QTEST_GUILESS_MAIN(tst_KorvoMessageOutgoing)
#include "tst_KorvoMessageOutgoing.moc"

// Messages rebuilt from conversation backup records.
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"

#include "ConvoBackup.pb.h"
#include "MessageBody.pb.h"
#include "database/KorvoConvoList.h"
#include "database/KorvoDBCaches.h"
#include "formats/MessageBodyCodec.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"
#include "support/LogCapture.h"

#include <QTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoInbox;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoOutbox;

namespace {

const QString kGroup = QStringLiteral("G") + QString(63, QLatin1Char('b'));
constexpr qint64 kLastRead = 1700000000LL * 1000000 + 500000; // microseconds

ConvoBackup_Message record(const std::string &identifier, qint64 micros, int type)
{
    MessageBody body;
    body.set_senderusername("bob@example.com");
    body.mutable_text()->set_text("restored text");
    ConvoBackup_Message r;
    r.set_identifier(identifier);
    r.set_timestamp(quint64(micros));
    r.set_content(MessageBodyCodec::serialize(body).toStdString());
    r.set_messagetype(quint64(type));
    r.set_bor(30);
    r.set_expiration(1800000000);
    r.set_isstarred(true);
    return r;
}

} // namespace

class tst_KorvoMessageBackup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void inboxFields();
    void inboxReadState_data();
    void inboxReadState();
    void outboxIdentifier_data();
    void outboxIdentifier();
    void outboxReadReceipt_data();
    void outboxReadReceipt();
    void missingConversationIsLogged();

private:
    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<FakeUserSession> m_users;
    std::unique_ptr<KorvoConvo> m_convo;
    FakeMessageSession m_session;
    FakeMessageServices m_services;
};

void tst_KorvoMessageBackup::initTestCase()
{
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    m_users = std::make_unique<FakeUserSession>();
    m_session.usersSession = m_users.get();
    m_session.servicesAbove = &m_services;
    m_convo = std::make_unique<KorvoConvo>(m_users.get(), kGroup);
    m_convo->destructTime = 604800;
    KorvoDBCaches::convoList()->addItem(kGroup, m_convo.get(), false);
}

void tst_KorvoMessageBackup::cleanupTestCase()
{
    KorvoDBCaches::convoList()->removeItem(kGroup);
    m_convo.reset();
    m_db.reset();
}

void tst_KorvoMessageBackup::inboxFields()
{
    ConvoBackup_Message r = record("server-id-1", 1700000100LL * 1000000 + 42, 1000);
    r.set_readreceiptstatus(2);
    r.set_readtimestamp(1700000200);
    const QByteArray key = QByteArray(1, '\0') + QByteArray(32, '\x33');
    KorvoInbox message(&m_session, r, key, QStringLiteral("sender-hash"), QStringLiteral("app-hash"), kGroup, kLastRead);
    QCOMPARE(message.msgID, QStringLiteral("server-id-1"));
    QCOMPARE(message.timestamp, 1700000100);
    QCOMPARE(message.usec, 42);
    QCOMPARE(message.type, 1000);
    QCOMPARE(message.state, int(KorvoMessage::Downloaded));
    QCOMPARE(message.bodyKey, key);
    QCOMPARE(message.bodyText, QStringLiteral("restored text"));
    QCOMPARE(message.destructTime, 1800000000);
    QCOMPARE(message.ttl, 604800); // the conversation's
    QCOMPARE(message.bor, 30);
    QVERIFY(message.isMsgStarred);
    QVERIFY(message.rrReceived);
    QCOMPARE(message.rrTimestamp, 1700000200);
    QCOMPARE(message.convo.data(), m_convo.get());
    QCOMPARE(message.senderUserID, QStringLiteral("sender-hash"));
    QVERIFY(message.persist); // writes again once built

    // Never expiring: no lifetime; a status other than read is no receipt.
    r.set_expiration(0);
    r.set_readreceiptstatus(1);
    KorvoInbox kept(&m_session, r, key, QString(), QString(), kGroup, kLastRead);
    QCOMPARE(kept.ttl, 0);
    QVERIFY(!kept.rrReceived);
    QCOMPARE(kept.rrTimestamp, 1700000200);
}

void tst_KorvoMessageBackup::inboxReadState_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("readTimestamp");
    QTest::newRow("older text") << kLastRead - 1 << 1000 << true << 1700000000;
    QTest::newRow("at the mark") << kLastRead << 1000 << true << 1700000000;
    QTest::newRow("newer text") << kLastRead + 1 << 1000 << false << 0;
    QTest::newRow("newer control") << kLastRead + 1 << 4002 << true << 1700000000;
    QTest::newRow("newer call") << kLastRead + 1 << 7001 << true << 1700000000;
    QTest::newRow("newer file") << kLastRead + 1 << 6000 << false << 0;
}

void tst_KorvoMessageBackup::inboxReadState()
{
    QFETCH(qint64, micros);
    QFETCH(int, type);
    QFETCH(bool, read);
    QFETCH(int, readTimestamp);
    KorvoInbox message(&m_session, record("m", micros, type), QByteArray(), QString(), QString(), kGroup, kLastRead);
    QCOMPARE(message.isRead, read);
    QCOMPARE(message.readTimestamp, readTimestamp);
}

void tst_KorvoMessageBackup::outboxIdentifier_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("temporary");
    QTest::newRow("63") << 63 << false;
    QTest::newRow("64") << 64 << true;
    QTest::newRow("65") << 65 << false;
}

void tst_KorvoMessageBackup::outboxIdentifier()
{
    QFETCH(int, length);
    QFETCH(bool, temporary);
    const std::string id(size_t(length), 'f');
    KorvoOutbox message(&m_session, record(id, kLastRead + 10, 1000), QByteArray(), QString(), QString(), kGroup);
    QCOMPARE(message.tMsgID, temporary ? QString::fromStdString(id) : QString());
    QCOMPARE(message.msgID, temporary ? QString() : QString::fromStdString(id));
    QCOMPARE(message.msgId(), QString::fromStdString(id));
    QVERIFY(message.isRead); // own messages are read, however new
    QVERIFY(!message.isInbox());
}

void tst_KorvoMessageBackup::outboxReadReceipt_data()
{
    QTest::addColumn<int>("status"); // -1: none
    QTest::addColumn<int>("readTimestamp");
    QTest::addColumn<bool>("received");
    QTest::newRow("read with a time") << 2 << 1700000300 << true;
    QTest::newRow("read without a time") << 2 << 0 << false;
    QTest::newRow("delivered") << 1 << 1700000300 << false;
    QTest::newRow("no status") << -1 << 1700000300 << false;
}

void tst_KorvoMessageBackup::outboxReadReceipt()
{
    QFETCH(int, status);
    QFETCH(int, readTimestamp);
    QFETCH(bool, received);
    ConvoBackup_Message r = record("s", kLastRead, 1000);
    if (status >= 0)
        r.set_readreceiptstatus(quint64(status));
    r.set_readtimestamp(quint64(readTimestamp));
    KorvoOutbox message(&m_session, r, QByteArray(), QString(), QString(), kGroup);
    QCOMPARE(message.rrReceived, received);
    QCOMPARE(message.rrTimestamp, received ? readTimestamp : 0);
}

void tst_KorvoMessageBackup::missingConversationIsLogged()
{
    const QString unknown = QStringLiteral("G") + QString(63, QLatin1Char('9'));
    LogCapture log;
    KorvoInbox in(&m_session, record("i", kLastRead, 1000), QByteArray(), QString(), QString(), unknown, kLastRead);
    KorvoOutbox out(&m_session, record("o", kLastRead, 1000), QByteArray(), QString(), QString(), unknown);
    QVERIFY(!in.convo && !out.convo);
    QCOMPARE(in.ttl, 0);
    QCOMPARE(log.lines(QtCriticalMsg).filter(QStringLiteral("INBOX MESSAGE ERROR: Invalid convo pointer.")).size(), 1);
    QCOMPARE(log.lines(QtDebugMsg).filter(QStringLiteral("OUTBOX MESSAGE ERROR: Invalid convo pointer.")).size(), 1);
    QCOMPARE(in.bodyText, QStringLiteral("restored text"));
}

QTEST_GUILESS_MAIN(tst_KorvoMessageBackup)
#include "tst_KorvoMessageBackup.moc"

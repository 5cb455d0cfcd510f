// Error records of an outgoing message as the send path adds them: on the
// send or commit thread, often before the message has a row of its own.
#include "FakeMessageSession.h"
#include "MessageTestRows.h"
#include "support/LogCapture.h"
#include "support/SettingsTestEnv.h"

#include "keystorage/KorvoKeyStorage.h"
#include "messaging/KorvoError.h"
#include "messaging/KorvoOutbox.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoSettings.h"

#include <QPointer>
#include <QTest>
#include <QThread>

using KorvoCore::KorvoError;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoOutbox;

class tst_KorvoMessageErrorRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void unstoredMessageIsStoredBeforeItsError();
    void errorAddedOnAnotherThreadStaysWithItsMessage();

private:
    std::unique_ptr<KorvoOutbox> unstored();

    std::unique_ptr<SettingsTestEnv> m_env;
    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<MessageTestRows> m_rows;
    FakeMessageSession m_session;
};

std::unique_ptr<KorvoOutbox> tst_KorvoMessageErrorRecord::unstored()
{
    auto message = std::make_unique<KorvoOutbox>(KorvoMessage::Unsent, 1700000000, 0, 1000, QByteArray(),
                                                 QStringLiteral("t-1"), 0, 0, QString(), QString(), 0,
                                                 &m_session);
    message->convo = &m_rows->convo;
    message->bodyText = QStringLiteral("text");
    return message;
}

void tst_KorvoMessageErrorRecord::initTestCase()
{
    m_env = std::make_unique<SettingsTestEnv>();
    KorvoKeyStorage::setInstance(new FakeKeyStorage);
    QVERIFY(createSettingsStore());
}

void tst_KorvoMessageErrorRecord::cleanupTestCase()
{
    releaseSettingsStore();
    KorvoKeyStorage::setInstance(nullptr);
    m_env.reset();
}

void tst_KorvoMessageErrorRecord::init()
{
    KorvoStartValues::setRuntimeMode(0);
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    m_rows = std::make_unique<MessageTestRows>();
    QVERIFY(m_rows->ok);
}

void tst_KorvoMessageErrorRecord::cleanup()
{
    m_rows.reset();
    m_db.reset();
}

// A send refused before the message was written (offline, 2002) used to
// leave an error row without a message to refer to, which was refused.
void tst_KorvoMessageErrorRecord::unstoredMessageIsStoredBeforeItsError()
{
    std::unique_ptr<KorvoOutbox> message = unstored();
    QCOMPARE(message->id, -1);
    LogCapture log;
    message->addError(2002, QStringLiteral("offline"));
    QVERIFY(!log.contains(QStringLiteral("KorvoError save failure: incomplete data")));
    QVERIFY(message->id > 0);
    QCOMPARE(message->errors.size(), 1);
    KorvoError *error = message->errors.first();
    QVERIFY(error->id > 0);
    QCOMPARE(error->msgRef, message->id);
    QCOMPARE(MessagingTestDatabase::scalar(
                     QStringLiteral("SELECT COUNT(*) FROM Korvo_Error WHERE msgRef = %1").arg(message->id))
                     .toInt(),
             1);
}

// The record made on the send thread belongs to the message's thread and is
// deleted with the message instead of being left without a parent.
void tst_KorvoMessageErrorRecord::errorAddedOnAnotherThreadStaysWithItsMessage()
{
    std::unique_ptr<KorvoOutbox> message = unstored();
    QVERIFY(message->save());
    LogCapture log;
    QThread *sender = QThread::create([&message] { message->addError(2002, QStringLiteral("offline")); });
    sender->start();
    QVERIFY(sender->wait(5000));
    delete sender;
    QVERIFY(!log.contains(QStringLiteral("Cannot create children")));
    QCOMPARE(message->errors.size(), 1);
    QPointer<KorvoError> error = message->errors.first();
    QCOMPARE(error->thread(), message->thread());
    QCOMPARE(error->parent(), message.get());
    QVERIFY(error->id > 0);
    message.reset();
    QVERIFY(!error);
}

QTEST_GUILESS_MAIN(tst_KorvoMessageErrorRecord)
#include "tst_KorvoMessageErrorRecord.moc"

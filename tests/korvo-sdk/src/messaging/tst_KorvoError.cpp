// Error records: the encrypted text, the refusal of incomplete records, the
// NULL references and failed inserts.
#include "FakeMessageSession.h"
#include "MessageTestRows.h"
#include "support/LogCapture.h"

#include "messaging/KorvoError.h"

#include <QTest>

using KorvoCore::KorvoError;

class tst_KorvoError : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void textIsStoredEncrypted();
    void closingSessionGivesEmptyTexts();
    void incompleteRecordIsRefused();
    void missingReferencesAreNull_data();
    void missingReferencesAreNull();
    void loadAndUpdate();
    void failedInsertOverwritesNothing();
    void removeDeletesTheRow();

private:
    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<MessageTestRows> m_rows;
    std::unique_ptr<FakeMessageSession> m_session;
};

namespace {

QVariant errorColumn(qint32 id, const char *name)
{
    return MessagingTestDatabase::scalar(
        QStringLiteral("SELECT %1 FROM Korvo_Error WHERE _id = %2").arg(QLatin1String(name)).arg(id));
}

// A message row the errors can refer to.
bool insertMessage(qint32 id)
{
    return MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Message (_id, type) VALUES (%1, '1000')").arg(id));
}

} // namespace

void tst_KorvoError::init()
{
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    m_rows = std::make_unique<MessageTestRows>();
    QVERIFY(m_rows->ok);
    QVERIFY(insertMessage(5));
    m_session = std::make_unique<FakeMessageSession>();
}

void tst_KorvoError::cleanup()
{
    m_rows.reset();
    m_db.reset();
}

void tst_KorvoError::textIsStoredEncrypted()
{
    const QString text = QStringLiteral("Delivery to J\u00fcrgen failed");
    KorvoError error(m_session.get(), 2002, text, 5, QString());
    QCOMPARE(error.id, 1); // first row of an empty table
    QVERIFY(!error.dirty);

    const QByteArray stored = errorColumn(1, "stringSec").toByteArray();
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(text.toUtf8()));
    QVERIFY(!stored.contains("Delivery"));
    QCOMPARE(errorColumn(1, "code").toInt(), 2002);

    KorvoError loaded(m_session.get(), 1);
    QCOMPARE(loaded.id, 1);
    QCOMPARE(loaded.code, 2002);
    QCOMPARE(loaded.msgRef, 5);
    QCOMPARE(loaded.stringSec, stored);
    QCOMPARE(loaded.activeSessionDecryptErrorString(), text);
}

void tst_KorvoError::closingSessionGivesEmptyTexts()
{
    KorvoError stored(m_session.get(), 17, QStringLiteral("kept"), 5, QString());
    m_session->close();
    {
        LogCapture log;
        KorvoError error(m_session.get(), 17, QStringLiteral("lost"), 5, QString());
        QVERIFY(log.contains(QStringLiteral(
            "KorvoError::activeSessionEncryptErrorString: crypto context torn down (session closing).")));
        QVERIFY(error.stringSec.isEmpty());
        QCOMPARE(error.id, 2); // still stored
    }
    LogCapture log;
    KorvoError loaded(m_session.get(), stored.id);
    QVERIFY(loaded.activeSessionDecryptErrorString().isEmpty());
    QVERIFY(log.contains(QStringLiteral(
        "KorvoError::activeSessionDecryptErrorString: crypto context torn down (session closing).")));
}

void tst_KorvoError::incompleteRecordIsRefused()
{
    LogCapture log;
    KorvoError error(m_session.get(), 9, QStringLiteral("x"), 0, QString());
    QVERIFY(log.contains(QStringLiteral("KorvoError save failure: incomplete data")));
    QCOMPARE(error.id, -1);
    QVERIFY(!error.save());
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Error")).toInt(), 0);
}

void tst_KorvoError::missingReferencesAreNull_data()
{
    QTest::addColumn<int>("msgRef");
    QTest::addColumn<QString>("userRef");
    QTest::newRow("whole message") << 5 << QString();
    QTest::newRow("one recipient, no message") << 0 << QStringLiteral("user-hash");
    QTest::newRow("both") << 5 << QStringLiteral("user-hash");
}

void tst_KorvoError::missingReferencesAreNull()
{
    QFETCH(int, msgRef);
    QFETCH(QString, userRef);
    KorvoError error(m_session.get(), 3, QStringLiteral("x"), msgRef, userRef);
    QCOMPARE(error.id, 1);
    const QVariant storedMsg = errorColumn(1, "msgRef");
    const QVariant storedUser = errorColumn(1, "userRef");
    QCOMPARE(storedMsg.isNull(), msgRef == 0);
    QCOMPARE(storedUser.isNull(), userRef.isEmpty());
    if (msgRef)
        QCOMPARE(storedMsg.toInt(), msgRef);
    if (!userRef.isEmpty())
        QCOMPARE(storedUser.toString(), userRef);
}

void tst_KorvoError::loadAndUpdate()
{
    KorvoError missing(m_session.get(), 77);
    QCOMPARE(missing.id, -1);

    KorvoError error(m_session.get(), 3, QStringLiteral("x"), 5, QString());
    QVERIFY(!error.save()); // clean
    error.code = 4;
    error.dirty = true;
    QVERIFY(error.save());
    QCOMPARE(errorColumn(error.id, "code").toInt(), 4);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Error")).toInt(), 1);
}

void tst_KorvoError::failedInsertOverwritesNothing()
{
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON Korvo_Error WHEN NEW.code = 666 "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")));
    std::unique_ptr<KorvoError> first;
    {
        LogCapture log;
        first = std::make_unique<KorvoError>(m_session.get(), 666, QStringLiteral("first"), 5, QString());
        QVERIFY(log.contains(QStringLiteral("ERROR-ENTRY SAVE: Failed, NOT inserted id=1, lasterror=")));
    }
    QCOMPARE(first->id, -1);
    QVERIFY(first->dirty);

    KorvoError second(m_session.get(), 2, QStringLiteral("second"), 5, QString());
    QCOMPARE(second.id, 1);
    first->code = 3;
    QVERIFY(first->save());
    QCOMPARE(first->id, 2);
    QCOMPARE(errorColumn(1, "code").toInt(), 2);
    QCOMPARE(errorColumn(2, "code").toInt(), 3);
}

void tst_KorvoError::removeDeletesTheRow()
{
    KorvoError error(m_session.get(), 3, QStringLiteral("x"), 5, QString());
    QVERIFY(error.remove());
    QVERIFY(error.deleted);
    QVERIFY(!error.save());
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Error")).toInt(), 0);
}

QTEST_GUILESS_MAIN(tst_KorvoError)
#include "tst_KorvoError.moc"

// A message's error list and the upload errors inside its body.
#include "FakeMessageSession.h"
#include "MessageTestRows.h"
#include "support/LogCapture.h"
#include "support/SettingsTestEnv.h"

#include "MessageBody.pb.h"
#include "keystorage/KorvoKeyStorage.h"
#include "messaging/KorvoError.h"
#include "messaging/KorvoOutbox.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoSettings.h"

#include <QTest>

using KorvoCore::KorvoError;
using KorvoCore::KorvoMessage;
using KorvoCore::KorvoOutbox;

class tst_KorvoMessageErrors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstErrorDecidesTheUnreadMark_data();
    void firstErrorDecidesTheUnreadMark();
    void errorsAreFetchedAndRemoved();
    void errorOfUnstoredMessageIsKeptInMemory();
    void generalUploadErrorKeepsTheBody();
    void undecodableBodyStillGetsTheUploadError();
    void clearUploadErrors();

private:
    std::unique_ptr<KorvoOutbox> stored(qint32 type);

    std::unique_ptr<SettingsTestEnv> m_env;
    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<MessageTestRows> m_rows;
    FakeMessageSession m_session;
};

std::unique_ptr<KorvoOutbox> tst_KorvoMessageErrors::stored(qint32 type)
{
    auto message = std::make_unique<KorvoOutbox>(KorvoMessage::Unsent, 1700000000, 0, type, QByteArray(),
                                                 QStringLiteral("t-1"), 0, 0, QString(), QString(), 0,
                                                 &m_session);
    message->convo = &m_rows->convo;
    message->bodyText = QStringLiteral("text");
    return message->save() ? std::move(message) : nullptr;
}

void tst_KorvoMessageErrors::initTestCase()
{
    m_env = std::make_unique<SettingsTestEnv>();
    KorvoKeyStorage::setInstance(new FakeKeyStorage);
    QVERIFY(createSettingsStore());
}

void tst_KorvoMessageErrors::cleanupTestCase()
{
    releaseSettingsStore();
    KorvoKeyStorage::setInstance(nullptr);
    m_env.reset();
}

void tst_KorvoMessageErrors::init()
{
    KorvoStartValues::setRuntimeMode(0);
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    m_rows = std::make_unique<MessageTestRows>();
    QVERIFY(m_rows->ok);
}

void tst_KorvoMessageErrors::cleanup()
{
    m_rows.reset();
    m_db.reset();
}

void tst_KorvoMessageErrors::firstErrorDecidesTheUnreadMark_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("autoResend");
    QTest::addColumn<bool>("marked");
    QTest::newRow("text, data protection failure") << 1000 << 81 << true << true;
    QTest::newRow("file, duplicate") << 6000 << 2004 << true << true;
    QTest::newRow("location, status unknown") << 8000 << -2 << true << true;
    QTest::newRow("text, offline, resend on") << 1000 << 2002 << true << false;
    QTest::newRow("text, offline, resend off") << 1000 << 2002 << false << true;
    QTest::newRow("text, network, resend off") << 1000 << -100 << false << true;
    QTest::newRow("text, other code") << 1000 << 5 << false << false;
    QTest::newRow("call, data protection failure") << 7000 << 81 << false << false;
    QTest::newRow("control, status unknown") << 4001 << -2 << false << false;
}

void tst_KorvoMessageErrors::firstErrorDecidesTheUnreadMark()
{
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(bool, autoResend);
    QFETCH(bool, marked);
    KorvoSettings::setAutoMsgResendEnabled(KorvoSettings::instance(), autoResend);
    auto message = stored(type);
    QVERIFY(message);
    message->addError(code, QStringLiteral("failure"));
    QCOMPARE(message->isUnreadError, marked);
    QCOMPARE(message->errors.size(), 1);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Error")).toInt(), 1);

    // Only the first error of a message decides.
    auto later = stored(type);
    later->addError(5, QStringLiteral("first"));
    later->addError(code, QStringLiteral("second"));
    QVERIFY(!later->isUnreadError);
    QCOMPARE(later->errors.size(), 2);
}

void tst_KorvoMessageErrors::errorsAreFetchedAndRemoved()
{
    auto message = stored(1000);
    QVERIFY(message->fetchErrors().isEmpty());
    message->addError(3, QStringLiteral("suspended"));
    message->addError(17, QStringLiteral("decryption"));
    auto other = stored(1000);
    other->addError(9, QStringLiteral("not mine"));

    message->removeErrors(false);
    QVERIFY(message->errors.isEmpty());
    QList<KorvoError *> found = message->fetchErrors();
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(0)->code, 3);
    QCOMPARE(found.at(0)->activeSessionDecryptErrorString(), QStringLiteral("suspended"));
    QCOMPARE(found.at(1)->code, 17);
    qDeleteAll(found);

    message->errors = message->fetchErrors();
    for (KorvoError *error : std::as_const(message->errors))
        error->setParent(message.get());
    message->removeErrors(true);
    QVERIFY(message->fetchErrors().isEmpty());
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Error")).toInt(), 1);
}

void tst_KorvoMessageErrors::errorOfUnstoredMessageIsKeptInMemory()
{
    KorvoOutbox message(KorvoMessage::Unsent, 1, 0, 1000, QByteArray(), QStringLiteral("t"), 0, 0, QString(),
                        QString(), 0, &m_session);
    LogCapture log;
    message.addError(2, QStringLiteral("x"));
    QVERIFY(log.contains(QStringLiteral("KorvoError save failure: incomplete data")));
    QCOMPARE(message.errors.size(), 1);
    QCOMPARE(message.errors.at(0)->id, -1);
}

void tst_KorvoMessageErrors::generalUploadErrorKeepsTheBody()
{
    MessageBody body;
    body.mutable_text()->set_text("hi");
    auto *earlier = body.add_uploaderrors();
    earlier->set_errorcode(MessageBody_UploadError::USER_SUSPENDED);
    auto message = stored(1000);
    message->bodyData = QByteArray::fromStdString(body.SerializeAsString());
    message->dirty = true;
    QVERIFY(message->save());

    QVERIFY(message->addGeneralUploadError(QStringLiteral("Rejected"), QStringLiteral("Validation Error")));
    QVERIFY(!message->dirty); // saved
    MessageBody written;
    QVERIFY(written.ParseFromString(MessageTestRows::column(message->id, "bodyData").toByteArray().toStdString()));
    QCOMPARE(QString::fromStdString(written.text().text()), QStringLiteral("hi"));
    QCOMPARE(written.uploaderrors_size(), 2);
    QCOMPARE(written.uploaderrors(0).errorcode(), MessageBody_UploadError::USER_SUSPENDED);
    const MessageBody_UploadError &added = written.uploaderrors(1);
    QCOMPARE(added.sourcedevice(), 4u);
    QCOMPARE(added.errorcode(), MessageBody_UploadError::SERVER_ERROR);
    QCOMPARE(QString::fromStdString(added.errordetail()), QStringLiteral("Rejected"));
    QCOMPARE(QString::fromStdString(added.debugmessage()), QStringLiteral("Validation Error"));
    QCOMPARE(added.users_size(), 0);
}

void tst_KorvoMessageErrors::undecodableBodyStillGetsTheUploadError()
{
    auto message = stored(1000);
    message->bodyData = QByteArray("\xff\xff\xff", 3);
    LogCapture log;
    QVERIFY(message->addGeneralUploadError(QStringLiteral("a"), QStringLiteral("b")));
    QVERIFY(log.contains(QStringLiteral("ADD GENERAL UPLOAD ERROR: Error - Protocol Buffer Parsing Error.")));
    QVERIFY(!message->bodyParsed);
    MessageBody written;
    QVERIFY(written.ParseFromArray(message->bodyData.constData(), int(message->bodyData.size())));
    QCOMPARE(written.uploaderrors_size(), 1);
}

void tst_KorvoMessageErrors::clearUploadErrors()
{
    auto message = stored(1000);
    QVERIFY(!message->clearUploadErrors(true)); // none at all

    message->messageBody->add_uploaderrors()->set_errorcode(MessageBody_UploadError::USER_VALIDATION_ERROR);
    message->dirty = false;
    const QByteArray before = message->bodyData;
    QVERIFY(!message->clearUploadErrors(false)); // no SERVER_ERROR entry
    QCOMPARE(message->messageBody->uploaderrors_size(), 1);
    QCOMPARE(message->bodyData, before);
    QVERIFY(message->clearUploadErrors(true));
    QCOMPARE(message->messageBody->uploaderrors_size(), 0);

    for (auto code : {MessageBody_UploadError::USER_SUSPENDED, MessageBody_UploadError::SERVER_ERROR,
                      MessageBody_UploadError::SERVER_ERROR})
        message->messageBody->add_uploaderrors()->set_errorcode(code);
    QVERIFY(message->clearUploadErrors(false));
    MessageBody written;
    QVERIFY(written.ParseFromArray(message->bodyData.constData(), int(message->bodyData.size())));
    QCOMPARE(written.uploaderrors_size(), 2);
    QCOMPARE(written.uploaderrors(0).errorcode(), MessageBody_UploadError::USER_SUSPENDED);
    QCOMPARE(written.uploaderrors(1).errorcode(), MessageBody_UploadError::SERVER_ERROR);
    QVERIFY(!message->dirty); // the caller saves
}

QTEST_GUILESS_MAIN(tst_KorvoMessageErrors)
#include "tst_KorvoMessageErrors.moc"

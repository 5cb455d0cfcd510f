// Profile downloads: the request sent, how a reply changes the stored user,
// and how every ending is counted by the job that made the requests.

#include "TransportTestSession.h"
#include "UserStatusTestSupport.h"

#include "support/LogCapture.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoProfileJobContext.h"
#include "transport/KorvoServerEndpoints.h"
#include "userrequests/KorvoUserProfileGetContext.h"
#include "userrequests/KorvoUserProfileSubject.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

namespace {

// A small JPEG picture.
QByteArray jpeg()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

} // namespace

class tst_KorvoUserProfileGet : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void request_data();
    void request();
    void applyReply_data();
    void applyReply();
    void jobCountsEveryEnding();
    void networkRetriesExhausted();

private:
    KorvoProfileJobContext *makeJob(const QList<KorvoUser *> &users);

    std::unique_ptr<TransportTestSession> m_transport;
    std::unique_ptr<StatusFixture> m_fx;
};

void tst_KorvoUserProfileGet::init()
{
    m_transport = std::make_unique<TransportTestSession>();
    KorvoServerEndpoints::setServerBaseUrls("https://profiles.test", QString());
    m_fx = std::make_unique<StatusFixture>();
    QVERIFY(m_fx->isReady());
}

void tst_KorvoUserProfileGet::cleanup()
{
    KorvoTaskSubmitter::setInstalled(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_fx.reset();
    m_transport.reset();
}

KorvoProfileJobContext *tst_KorvoUserProfileGet::makeJob(const QList<KorvoUser *> &users)
{
    auto *job = new KorvoProfileJobContext(QList<KorvoProfileSubject *>(), true);
    for (KorvoUser *u : users)
        job->users.append(new KorvoUserProfileSubject(u, job));
    job->totalRequests = int(job->users.size());
    return job;
}

void tst_KorvoUserProfileGet::request_data()
{
    QTest::addColumn<int>("stamp");
    QTest::addColumn<bool>("sendsStamp");
    QTest::newRow("known stamp") << 1712 << true;
    QTest::newRow("stamp 0") << 0 << false;
}

void tst_KorvoUserProfileGet::request()
{
    QFETCH(int, stamp);
    QFETCH(bool, sendsStamp);
    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    bob->profileTimeStamp = stamp;
    KorvoUserProfileGetContext context(m_transport->session.get(), bob, 7);
    QCOMPARE(context.requestType, 9);
    QCOMPARE(context.retriesLeft, 3);
    QVERIFY(context.countsAgainstLimit);
    std::unique_ptr<KorvoHttpRequest> http(context.createRequest());
    QVERIFY(http);
    QVERIFY(http->url.toString().endsWith("/getUserProfile.php"));
    const QJsonObject sent = QJsonDocument::fromJson(context.requestJson.toUtf8()).object();
    QCOMPARE(sent.value("target_uname").toString(), bob->serverIdHash());
    QCOMPARE(sent.contains("ts"), sendsStamp);
    if (sendsStamp)
        QCOMPARE(sent.value("ts").toInt(), stamp);

    KorvoUserProfileGetContext noUser(m_transport->session.get(), nullptr, 8);
    LogCapture log;
    QVERIFY(!noUser.createRequest());
    QVERIFY(log.contains("USER PROFILE GET: Requesting user profile (Id:8), Can't generate get request string."));
}

void tst_KorvoUserProfileGet::applyReply_data()
{
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<QStringList>("after"); // first, last, phone, country
    QTest::addColumn<int>("stamp");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<int>("changeCode"); // -1: nothing changed
    QTest::addColumn<bool>("contactsChanged");

    const QVariantMap full{{"modified", "20"}, {"first_name", "Bob"}, {"last_name", "Stone"},
                           {"phone_number", "555"}, {"country_code", "US"}, {"is_bot", "0"}};
    const QStringList stored{"Bob", "Stone", "555", "US"};
    QTest::newRow("same profile") << full << stored << 20 << true << -1 << false;
    for (const QString &key : full.keys()) {
        QVariantMap reply = full;
        reply.remove(key);
        QTest::addRow("without %s: kept", qPrintable(key)) << reply << stored << 20 << true << -1 << false;
    }
    QVariantMap emptyFirst = full;
    emptyFirst.insert("first_name", "");
    QTest::newRow("present empty name clears") << emptyFirst << QStringList{"", "Stone", "555", "US"} << 20 << true
                                               << 2 << true;
    QVariantMap spaced = full;
    spaced.insert("first_name", "  Bob ");
    QTest::newRow("spaces trimmed, still a change") << spaced << stored << 20 << true << 2 << true;
    QVariantMap botRename = full;
    botRename.insert("is_bot", "1");
    botRename.insert("last_name", "Bot");
    QTest::newRow("turned bot with a new name") << botRename << QStringList{"Bob", "Bot", "555", "US"} << 20 << true
                                                << 2 << false;
    QVariantMap newStamp = full;
    newStamp.insert("modified", "21");
    QTest::newRow("only the stamp") << newStamp << stored << 21 << true << 0 << false;
    QVariantMap noPicture = full;
    noPicture.insert("profile_image", QByteArray());
    QTest::newRow("present empty picture clears") << noPicture << stored << 20 << false << 1 << false;
    QVariantMap newPicture = full;
    newPicture.insert("profile_image", jpeg());
    QTest::newRow("new picture") << newPicture << stored << 20 << true << 1 << false;
}

void tst_KorvoUserProfileGet::applyReply()
{
    QFETCH(QVariantMap, reply);
    QFETCH(QStringList, after);
    QFETCH(int, stamp);
    QFETCH(bool, picture);
    QFETCH(int, changeCode);
    QFETCH(bool, contactsChanged);

    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    bob->profileTimeStamp = 20;
    bob->setFirstName("Bob");
    bob->setLastName("Stone");
    bob->setPhoneNumber("555");
    bob->setCountryCode("US");
    bob->setProfileImage(QImage::fromData(jpeg(), "JPG"));
    bob->dirty = true;
    bob->save();
    while (bob->takeChangeCode() != 0) {}

    std::unique_ptr<KorvoProfileJobContext> job(makeJob({bob}));
    KorvoUserProfileGetContext context(m_transport->session.get(), bob, 1);
    context.job = job.get();
    QCOMPARE(context.applyProfile(reply), changeCode >= 0);

    const KorvoUser::ProfileFields fields = bob->profileFields();
    QCOMPARE((QStringList{fields.firstName, fields.lastName, fields.phoneNumber, fields.countryCode}), after);
    QCOMPARE(fields.profileTimeStamp, stamp);
    QCOMPARE(!bob->loadUserImage().isEmpty(), picture);
    QCOMPARE(bob->takeChangeCode(), changeCode < 0 ? 0 : changeCode);
    QCOMPARE(job->changed, contactsChanged);
    QVERIFY(bob->persist);
}

void tst_KorvoUserProfileGet::jobCountsEveryEnding()
{
    QList<KorvoUser *> users;
    for (int i = 0; i < 12; ++i)
        users << m_fx->contact(QStringLiteral("user%1@example.org").arg(i), "K1");
    KorvoProfileJobContext *job = makeJob(users);
    job->autoDelete = true;
    QPointer<KorvoProfileJobContext> guard(job);
    QSignalSpy completed(job, &KorvoProfileJobContext::signalJobCompleted);

    // An empty BSON document, sealed as the server sends it.
    KorvoUserProfileGetContext sealer(m_transport->session.get(), users.first(), 0);
    const QByteArray emptyDocument = QByteArray::fromBase64(
        sealer.encryptInSessionBytes(QByteArray("\x05\x00\x00\x00\x00", 5), false));

    LogCapture log;
    for (int i = 0; i < 12; ++i) {
        KorvoUserProfileGetContext context(m_transport->session.get(), users.at(i), i + 1);
        context.job = job;
        QSignalSpy ended(&context, &KorvoUserProfileGetContext::signalRequestCompleted);
        if (i == 4) {
            QVERIFY(context.handleNetworkError(true));
        } else {
            context.replyBody = emptyDocument;
            QVERIFY(context.processResponse());
        }
        QCOMPARE(ended.count(), 1);
    }
    QCOMPARE(completed.count(), 1);
    QCOMPARE(log.count("USER PROFILE JOB: Completed get user profile batch, (12 of 12, errors = 1)"), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard); // an auto-delete job goes after its last reply
}

void tst_KorvoUserProfileGet::networkRetriesExhausted()
{
    HoldingSubmitter submitter;
    KorvoTaskSubmitter::setInstalled(&submitter);
    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    std::unique_ptr<KorvoProfileJobContext> job(makeJob({bob}));
    KorvoUserProfileGetContext context(m_transport->session.get(), bob, 3);
    context.job = job.get();
    QSignalSpy jobDone(job.get(), &KorvoProfileJobContext::signalJobCompleted);
    LogCapture log;
    context.httpStatus = 503; // an HTTP failure is retried like any other
    for (int i = 0; i < 3; ++i)
        QVERIFY(!context.handleNetworkError(false));
    QCOMPARE(jobDone.count(), 0);
    QVERIFY(context.handleNetworkError(false));
    QCOMPARE(jobDone.count(), 1);
    QCOMPARE(job->errors, 1);
    QCOMPARE(log.count("network error encountered, so retrying request in "), 3);
    QVERIFY(log.contains("USER PROFILE GET: Get User Profile failed (Id:3), network retries exhausted, aborting get profile job."));
    submitter.held.clear(); // the same context, not the holder's to delete
}

QTEST_GUILESS_MAIN(tst_KorvoUserProfileGet)
#include "tst_KorvoUserProfileGet.moc"

// A large reply: 500 users with two devices each, validated on the global
// thread pool while another validation completes on the task thread. The
// results are copied out and the context deleted before the copies are
// read, as the send pipeline does. Meant for the sanitizer builds too.
#include "ValidationTestNet.h"

#include "userrequests/KorvoUserValidateSearch.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <QtTest>

#include "node.h"

using namespace KorvoCore;

class tst_KorvoUserValidationLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void largeReplyBesideAnotherRequest();

private:
    ValidationTestNet m_net;
};

void tst_KorvoUserValidationLoad::initTestCase()
{
    QString why;
    QVERIFY2(m_net.start(&why), qPrintable(why));
    QVERIFY(m_net.begin());
}

void tst_KorvoUserValidationLoad::cleanupTestCase()
{
    m_net.end();
    m_net.net.reset();
}

void tst_KorvoUserValidationLoad::largeReplyBesideAnotherRequest()
{
    constexpr int userCount = 500;
    const QJsonObject made = m_net.control("synthetic_users", {{"count", userCount}, {"devices", 2}});
    const QJsonArray unames = made.value("unames").toArray();
    QCOMPARE(unames.size(), userCount);
    QList<KorvoUser *> users;
    for (const QJsonValue &uname : unames)
        users.append(m_net.storedUser(uname.toString(), uname.toString().left(12) + "@synthetic.test"));
    QVERIFY(!users.contains(nullptr));

    auto large = std::make_unique<KorvoUserValidateUpdate>(m_net.transport->session.get(), users, false, true, 0);
    KorvoUserValidateSearch small(m_net.transport->session.get(), "nobody@example.test");
    QSignalSpy largeDone(large.get(), &KorvoUserValidateUpdate::signalRequestCompleted);
    QSignalSpy smallDone(&small, &KorvoUserValidateSearch::signalRequestCompleted);
    QVERIFY(m_net.service->makeRequest(large.get(), false, 0));
    QVERIFY(m_net.service->makeRequest(&small, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(largeDone.count(), 1, 120000);
    QTRY_COMPARE_WITH_TIMEOUT(smallDone.count(), 1, 10000);
    QCOMPARE(large->apiStatus, 0);
    QCOMPARE(small.apiStatus, 0);
    QCOMPARE(large->validationResults.size(), userCount);
    qsizetype apps = 0;
    for (const auto &list : std::as_const(large->appsByUname))
        apps += list.size();
    QCOMPARE(apps, qsizetype(2 * userCount));

    const QList<KorvoUserValidationResult> copies = large->validationResults;
    large.reset();
    int nodes = 0;
    for (const KorvoUserValidationResult &result : copies) {
        QCOMPARE(result.eccIdentities.size(), 2);
        for (const auto &identity : result.eccIdentities) {
            QVERIFY(identity.eccNode && identity.eccNode->dev_id);
            QCOMPARE(identity.id.size(), 32);
            ++nodes;
        }
    }
    QCOMPARE(nodes, 2 * userCount);
}

QTEST_MAIN(tst_KorvoUserValidationLoad)
#include "tst_KorvoUserValidationLoad.moc"

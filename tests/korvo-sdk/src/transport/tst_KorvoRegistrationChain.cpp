// One registration object through get salt (31), check (30) and register
// user (29): which stages go out and how often the creator hears the end.
#include "transport/KorvoRegistrationChain.h"
#include "transport/KorvoRequestContext.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace KorvoCore;

namespace {

// The three levels of a registration context, as the real ones are built:
// each level declares its own completion signal.
class SaltStage : public KorvoRequestContext, public KorvoRegistrationFlow
{
    Q_OBJECT
public:
    explicit SaltStage(int type) : KorvoRequestContext(type, 0, nullptr, 0) {}
    KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override { return true; }
    bool endsAfterCheck() const override { return checkOnly; }
    bool checkOnly = false;
signals:
    void signalRequestCompleted(SaltStage *context);
};

class CheckStage : public SaltStage
{
    Q_OBJECT
public:
    using SaltStage::SaltStage;
signals:
    void signalRequestCompleted(CheckStage *context);
};

class UserStage : public CheckStage
{
    Q_OBJECT
public:
    using CheckStage::CheckStage;
    // What a stage's reply does: the outcome, the next type, the level's signal.
    void finishStage(int apiCode)
    {
        apiStatus = apiCode;
        const int stage = requestType;
        if (apiCode == 0 && stage != 29)
            requestType = stage - 1;
        if (stage == 31)
            emit SaltStage::signalRequestCompleted(this);
        else if (stage == 30)
            emit CheckStage::signalRequestCompleted(this);
        else
            emit UserStage::signalRequestCompleted(this);
    }
signals:
    void signalRequestCompleted(UserStage *context);
};

} // namespace

class tst_KorvoRegistrationChain : public QObject
{
    Q_OBJECT

private slots:
    void stagesRunOnOneObject_data()
    {
        QTest::addColumn<int>("firstType");
        QTest::addColumn<int>("failingStage"); // 0: none fails
        QTest::addColumn<bool>("checkOnly");
        QTest::addColumn<int>("priorApiStatus");
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<int>("checkEnds");

        QTest::newRow("all three") << 31 << 0 << false << 0 << QList<int>{31, 30, 29} << 1;
        QTest::newRow("check fails") << 31 << 30 << false << 0 << QList<int>{31, 30} << 1;
        QTest::newRow("salt fails") << 31 << 31 << false << 0 << QList<int>{31} << 1;
        QTest::newRow("register fails") << 31 << 29 << false << 0 << QList<int>{31, 30, 29} << 1;
        QTest::newRow("check only") << 31 << 0 << true << 0 << QList<int>{31, 30} << 1;
        QTest::newRow("from the check") << 30 << 0 << false << 0 << QList<int>{30, 29} << 1;
        QTest::newRow("from the check, fails") << 30 << 30 << false << 0 << QList<int>{30} << 1;
        QTest::newRow("register alone") << 29 << 0 << false << 0 << QList<int>{29} << 0;
        QTest::newRow("register after a failure") << 29 << 0 << false << 9 << QList<int>{} << 0;
        QTest::newRow("register, check only") << 29 << 0 << true << 0 << QList<int>{} << 0;
    }
    void stagesRunOnOneObject()
    {
        QFETCH(int, firstType);
        QFETCH(int, failingStage);
        QFETCH(bool, checkOnly);
        QFETCH(int, priorApiStatus);
        QFETCH(QList<int>, sent);
        QFETCH(int, checkEnds);

        UserStage context(firstType);
        context.checkOnly = checkOnly;
        context.apiStatus = priorApiStatus;
        QList<int> sentTypes;
        QList<UserStage *> sentObjects;
        KorvoRegistrationChain chain(
            [&](KorvoRequestContext *request) {
                auto *stage = static_cast<UserStage *>(request);
                sentTypes.append(stage->requestType);
                sentObjects.append(stage);
                const int code = stage->requestType == failingStage ? 13 : 0;
                QTimer::singleShot(0, stage, [stage, code] { stage->finishStage(code); });
                return true;
            },
            QStringLiteral("SaltStage"), QStringLiteral("CheckStage"), QStringLiteral("UserStage"));
        QSignalSpy userEnds(&context, &UserStage::signalRequestCompleted);
        QSignalSpy checkEndSpy(&context, qOverload<CheckStage *>(&CheckStage::signalRequestCompleted));

        QVERIFY(chain.start(&context));
        QTRY_COMPARE(userEnds.count(), 1);
        QTest::qWait(50);
        QCOMPARE(userEnds.count(), 1);
        QCOMPARE(userEnds.first().first().value<UserStage *>(), &context);
        QCOMPARE(sentTypes, sent);
        for (UserStage *object : sentObjects)
            QCOMPARE(object, &context);
        QCOMPARE(checkEndSpy.count(), checkEnds);
    }

    void onlyRegistrationTypesAreStages()
    {
        for (int type : {29, 30, 31})
            QVERIFY(KorvoRegistrationChain::isStage(type));
        for (int type : {0, 4, 28, 32, 56})
            QVERIFY(!KorvoRegistrationChain::isStage(type));
    }

    void startingAgainDoesNotDoubleTheFollowUps()
    {
        UserStage context(31);
        QList<int> sentTypes;
        KorvoRegistrationChain chain(
            [&](KorvoRequestContext *request) {
                auto *stage = static_cast<UserStage *>(request);
                sentTypes.append(stage->requestType);
                if (stage->requestType != 31)
                    QTimer::singleShot(0, stage, [stage] { stage->finishStage(0); });
                return true;
            },
            QStringLiteral("SaltStage"), QStringLiteral("CheckStage"), QStringLiteral("UserStage"));
        QSignalSpy userEnds(&context, &UserStage::signalRequestCompleted);
        // A retry after back-off passes the start again with the same object.
        chain.start(&context);
        chain.start(&context);
        QTimer::singleShot(0, &context, [&] { context.finishStage(0); });
        QTRY_COMPARE(userEnds.count(), 1);
        QTest::qWait(50);
        QCOMPARE(sentTypes, (QList<int>{31, 31, 30, 29}));
        QCOMPARE(userEnds.count(), 1);
    }
};

QTEST_MAIN(tst_KorvoRegistrationChain)
#include "tst_KorvoRegistrationChain.moc"

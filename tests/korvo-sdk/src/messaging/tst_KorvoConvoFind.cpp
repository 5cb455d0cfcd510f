// The one-to-one conversation finder: existing conversations, the MLS
// deferral and new legacy conversations, and its two verification helpers.

#include "ConvoListLoadFixture.h"

#include "messaging/KorvoConvoFind.h"
#include "support/LogCapture.h"

#include <QDate>
#include <QRegularExpression>
#include <QTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoConvoFind;
using KorvoCore::KorvoUser;

class tst_KorvoConvoFind : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unknownUserGivesNull();
    void routes_data();
    void routes();
    void createdDmCarriesCreatorAndDate();
    void conversationListedMeanwhileIsKept();
    void notNowVerification();
    void keyVerification();
    void helpersRefuseAnEmptyFinder();

private:
    enum Existing { None, Legacy, Mls };
    KorvoConvo *makeExisting(Existing kind, KorvoUser *user);

    std::unique_ptr<ConvoListLoadFixture> m_fx;
    const QString m_peer = QStringLiteral("peter@example.com");
};

void tst_KorvoConvoFind::init()
{
    m_fx = std::make_unique<ConvoListLoadFixture>();
    QVERIFY(m_fx->isReady());
}

void tst_KorvoConvoFind::cleanup()
{
    m_fx.reset();
}

KorvoConvo *tst_KorvoConvoFind::makeExisting(Existing kind, KorvoUser *user)
{
    if (kind == None)
        return nullptr;
    const QString id = kind == Mls ? QStringLiteral("mls-dm-1")
                                   : KorvoConvo::computeVGroupID(m_fx->base.session.get(), {user}, false);
    return new KorvoConvo(m_fx->base.session.get(), id, QString(), {user}, 3600, 0, true, kind == Mls, true);
}

void tst_KorvoConvoFind::unknownUserGivesNull()
{
    LogCapture log;
    KorvoConvoFind finder(QStringLiteral("nobody@example.com"), 3600, 0, m_fx->base.session.get());
    QVERIFY(finder.members.isEmpty());
    QString migrateFrom = QStringLiteral("stale");
    QCOMPARE(finder.get(false, migrateFrom), nullptr);
    QVERIFY(migrateFrom.isEmpty());
    QVERIFY(log.lines(QtCriticalMsg).contains(QStringLiteral("KorvoConvoFind::get(): no members specified for DM.")));
    QCOMPARE(KorvoConvo::convoList()->count(), 0);
}

void tst_KorvoConvoFind::routes_data()
{
    QTest::addColumn<int>("mlsState");
    QTest::addColumn<bool>("preferMls");
    QTest::addColumn<int>("existing");
    // 0: null with migrateFrom; 1: the existing conversation; 2: a new legacy one.
    QTest::addColumn<int>("outcome");
    QTest::newRow("mls, prefer, none") << 0 << true << int(None) << 0;
    QTest::newRow("mls, prefer, legacy") << 0 << true << int(Legacy) << 0;
    QTest::newRow("mls, prefer, mls") << 0 << true << int(Mls) << 1;
    QTest::newRow("mls, legacy wanted, legacy") << 0 << false << int(Legacy) << 1;
    QTest::newRow("mls, legacy wanted, none") << 0 << false << int(None) << 2;
    QTest::newRow("soft reset, prefer, legacy") << 1 << true << int(Legacy) << 1;
    QTest::newRow("hard reset, prefer, none") << 2 << true << int(None) << 2;
}

void tst_KorvoConvoFind::routes()
{
    QFETCH(int, mlsState);
    QFETCH(bool, preferMls);
    QFETCH(int, existing);
    QFETCH(int, outcome);
    KorvoUser *peer = m_fx->base.user(m_peer);
    QVERIFY(peer);
    KorvoConvo *before = makeExisting(Existing(existing), peer);
    m_fx->services.mlsState = mlsState;
    const QString legacyId = KorvoConvo::computeVGroupID(m_fx->base.session.get(), {peer}, false);

    KorvoConvoFind finder(m_peer, 3600, 0, m_fx->base.session.get());
    QCOMPARE(finder.members, QList<KorvoUser *>{peer});
    QString migrateFrom;
    KorvoConvo *found = finder.get(preferMls, migrateFrom);
    switch (outcome) {
    case 0:
        QCOMPARE(found, nullptr);
        QCOMPARE(migrateFrom, legacyId);
        QCOMPARE(KorvoConvo::convoList()->count(), existing == None ? 0 : 1);
        break;
    case 1:
        QVERIFY(found);
        QCOMPARE(found, before);
        QVERIFY(migrateFrom.isEmpty());
        break;
    default:
        QVERIFY(found);
        QCOMPARE(found->vGroupID, legacyId);
        QVERIFY(!found->isMLS);
        QVERIFY(migrateFrom.isEmpty());
        QCOMPARE(finder.convo, found);
        break;
    }
}

void tst_KorvoConvoFind::createdDmCarriesCreatorAndDate()
{
    KorvoUser *peer = m_fx->base.user(m_peer);
    m_fx->services.mlsState = 1;
    KorvoConvoFind finder(m_peer, 7200, 30, m_fx->base.session.get());
    QString migrateFrom;
    KorvoConvo *created = finder.get(true, migrateFrom);
    QVERIFY(created);
    QCOMPARE(created->createdBy, m_fx->base.self);
    const QString today = QDate::currentDate().toString(QStringLiteral("ddd, MMM d, yyyy"));
    QCOMPARE(created->createdDate, today);
    // Weekday and month abbreviated, day without leading zero, four-digit year.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2}, [A-Z][a-z]{2} [1-9][0-9]?, [0-9]{4}$"))
                .match(today)
                .hasMatch());
    QCOMPARE(created->destructTime, qint64(7200));
    QCOMPARE(created->bor, qint64(30));
    QCOMPARE(ConvoListLoadFixture::column(created->vGroupID, "createdDate").toString(), today);
    QCOMPARE(ConvoListLoadFixture::column(created->vGroupID, "createdBy").toString(), m_fx->base.self->userIDHash);
    QCOMPARE(m_fx->services.statusRequests, QList<KorvoUser *>{peer});

    // A second lookup finds the same object and asks for nothing more.
    KorvoConvoFind again(m_peer, 3600, 0, m_fx->base.session.get());
    QCOMPARE(again.get(false, migrateFrom), created);
    QCOMPARE(m_fx->services.statusRequests.size(), 1);
    QCOMPARE(KorvoConvo::convoList()->count(), 1);
}

// The commit thread can list the member's conversation between the finder's
// look-up and its insert (the member's first message arriving while the user
// opens the conversation). The insert then fails on the stored row; the
// finder answers with the listed conversation and leaves it listed. A
// conversation listed without its member index entry stands in for that
// moment here.
void tst_KorvoConvoFind::conversationListedMeanwhileIsKept()
{
    KorvoUser *peer = m_fx->base.user(m_peer);
    m_fx->services.mlsState = 1;
    const QString id = KorvoConvo::computeVGroupID(m_fx->base.session.get(), {peer}, false);
    auto *listed = new KorvoConvo(m_fx->base.session.get(), id, QString(), {}, 3600, 0, true, false, true);
    QVERIFY(listed->id >= 0);
    QCOMPARE(KorvoConvo::convoForDmUser(peer->userId()), nullptr);

    KorvoConvoFind finder(m_peer, 3600, 0, m_fx->base.session.get());
    QString migrateFrom;
    QCOMPARE(finder.get(false, migrateFrom), listed);
    QCOMPARE(KorvoConvo::convoForVGroupID(id).data(), listed);
    QCOMPARE(KorvoConvo::convoList()->count(), 1);
}

void tst_KorvoConvoFind::notNowVerification()
{
    KorvoUser *peer = m_fx->base.user(m_peer);
    peer->Verified = 1;
    KorvoConvo *dm = makeExisting(Legacy, peer);
    dm->guiVerificationState = 3;
    KorvoConvoFind finder(m_peer, 3600, 0, m_fx->base.session.get());
    KorvoUser *out = nullptr;
    QCOMPARE(finder.setUpNotNowVerificationByUsername(true, out), nullptr); // the stand-in makes none
    QCOMPARE(out, peer);
    QCOMPARE(peer->Verified, 0);
    QCOMPARE(m_fx->services.notNow, (QList<QPair<KorvoConvo *, bool>>{{dm, true}}));
    QCOMPARE(dm->guiVerificationState, 0);
    QCOMPARE(ConvoListLoadFixture::column(dm->vGroupID, "guiVerificationState").toInt(), 0);
}

void tst_KorvoConvoFind::keyVerification()
{
    KorvoUser *peer = m_fx->base.user(m_peer);
    KorvoConvo *dm = makeExisting(Legacy, peer);
    KorvoConvoFind finder(m_peer, 3600, 0, m_fx->base.session.get());
    KorvoUser *out = nullptr;
    QVERIFY(finder.getUserByUsername(out));
    QCOMPARE(out, peer);
    QCOMPARE(dm->keyVerLastMsgType, 2);
    QCOMPARE(ConvoListLoadFixture::column(dm->vGroupID, "keyVerLastMsgType").toInt(), 2);
    QCOMPARE(m_fx->services.verifications, QList<KorvoConvo *>{dm});
}

void tst_KorvoConvoFind::helpersRefuseAnEmptyFinder()
{
    LogCapture log;
    KorvoConvoFind finder(QString(), 3600, 0, m_fx->base.session.get());
    KorvoUser *out = reinterpret_cast<KorvoUser *>(&finder);
    QCOMPARE(finder.setUpNotNowVerificationByUsername(false, out), nullptr);
    QCOMPARE(out, nullptr);
    QVERIFY(!finder.getUserByUsername(out));
    QCOMPARE(log.lines(QtWarningMsg).size(), 2);
    QVERIFY(m_fx->services.notNow.isEmpty());
    QVERIFY(m_fx->services.verifications.isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoConvoFind)
#include "tst_KorvoConvoFind.moc"

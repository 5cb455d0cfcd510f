// Conversation identifiers and titles at rest: both sides of a one-to-one
// conversation derive one identifier, random identifiers are well formed and
// distinct, titles are unreadable without the session and never crash it.
#include "ConvoTestSupport.h"

#include "support/LogCapture.h"

#include "messaging/KorvoConvoSearchNames.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoUser;

class tst_KorvoConvoIdentity : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bothSidesDeriveOneIdentifier();
    void duplicateMembersCount();
    void randomIdentifiersAreWellFormedAndDistinct();
    void titlesWhileSessionCloses();
    void membersWithoutSigningKeyOnceEach();
    void searchTitles();

private:
    std::unique_ptr<ConvoTestFixture> m_fx;
};

void tst_KorvoConvoIdentity::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
}

void tst_KorvoConvoIdentity::cleanup()
{
    m_fx.reset();
}

void tst_KorvoConvoIdentity::bothSidesDeriveOneIdentifier()
{
    const QString alice = QStringLiteral("alice@example.com"); // the fixture's signed-in user
    const QString bob = QStringLiteral("bob@example.org");
    const QString fromAlice = KorvoConvo::computeVGroupID(m_fx->session.get(), {m_fx->user(bob)}, false);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(fromAlice).hasMatch());
    QCOMPARE(KorvoConvo::convoTypeForVGroupID(fromAlice), int(KorvoConvo::OneToOne));
    QCOMPARE(KorvoConvo::setDmVGroupTag(m_fx->session.get(), {m_fx->user(bob)}, 1), fromAlice);

    // Bob signs in on his own device.
    KorvoUser::clearCache();
    FakeUserSession bobSession(bob);
    KorvoUser *bobSelf = KorvoUser::selfUser(&bobSession);
    QVERIFY(bobSelf);
    KorvoUser *aliceAsMember = KorvoUser::userForUserId(alice, &bobSession);
    const QString fromBob = KorvoConvo::computeVGroupID(&bobSession, {aliceAsMember}, false);
    QCOMPARE(fromBob, fromAlice);
    QCOMPARE(fromAlice, KorvoConvo::memberVGroupID({computeIdHash(bob), computeIdHash(alice)}));
}

void tst_KorvoConvoIdentity::duplicateMembersCount()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    QVERIFY(KorvoConvo::computeVGroupID(m_fx->session.get(), {bob}, false)
            != KorvoConvo::computeVGroupID(m_fx->session.get(), {bob, bob}, false));
}

void tst_KorvoConvoIdentity::randomIdentifiersAreWellFormedAndDistinct()
{
    const QRegularExpression room(QStringLiteral("^S[0-9a-f]{63}$"));
    const QRegularExpression group(QStringLiteral("^G[0-9a-f]{63}$"));
    QSet<QString> seen;
    for (int i = 0; i < 10000; ++i) {
        const bool isRoom = i % 2 == 0;
        const QString id = KorvoConvo::computeVGroupID(m_fx->session.get(), {}, isRoom);
        QVERIFY2((isRoom ? room : group).match(id).hasMatch(), qPrintable(id));
        seen.insert(id.mid(1));
    }
    QCOMPARE(seen.size(), 10000);
}

void tst_KorvoConvoIdentity::titlesWhileSessionCloses()
{
    auto *group = new KorvoConvo(m_fx->session.get(), QStringLiteral("G1"), QStringLiteral("Secret"), {}, 3600, 0,
                                 false, false, true);
    std::unique_ptr<KorvoConvo> loaded = m_fx->load(QStringLiteral("G1"));
    QVERIFY(loaded);
    m_fx->session->close();
    LogCapture log;
    QVERIFY(loaded->vGroupTag().isEmpty());
    QVERIFY(log.contains(QStringLiteral("DECODE VGROUP TAG: Aborting, crypto context torn down (session closing).")));
    QVERIFY(group->encodeVGroupTag(QStringLiteral("x")).isEmpty());
    QVERIFY(log.contains(QStringLiteral("ENCODE VGROUP TAG: Aborting, crypto context torn down (session closing).")));
    m_fx->session->reopen();
    // The title was not taken as empty for good.
    QCOMPARE(loaded->vGroupTag(), QStringLiteral("Secret"));
}

void tst_KorvoConvoIdentity::membersWithoutSigningKeyOnceEach()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoUser *carol = m_fx->user(QStringLiteral("carol@example.org"));
    KorvoUser *dave = m_fx->user(QStringLiteral("dave@example.org"));
    dave->setUserSigningKey(QByteArray(32, 'd'), true);
    new KorvoConvo(m_fx->session.get(), QStringLiteral("G1"), QStringLiteral("a"), {carol, dave}, 3600, 0, false,
                   false, true);
    new KorvoConvo(m_fx->session.get(), QStringLiteral("G2"), QStringLiteral("b"), {bob, carol}, 3600, 0, false,
                   false, true);
    const QList<KorvoUser *> found = KorvoConvo::membersWithoutSigningKey();
    QCOMPARE(found.size(), 2);
    QVERIFY(found.contains(bob) && found.contains(carol));
}

void tst_KorvoConvoIdentity::searchTitles()
{
    auto *room = new KorvoConvo(m_fx->session.get(), QStringLiteral("S1"), QStringLiteral("Plans"), {}, 3600, 0,
                                false, false, true);
    QString title = QStringLiteral("untouched");
    QVERIFY(!KorvoCore::KorvoConvoSearchNames::convoTitle(QStringLiteral("S2"), &title));
    QCOMPARE(title, QStringLiteral("untouched"));
    QVERIFY(KorvoCore::KorvoConvoSearchNames::convoTitle(QStringLiteral("S1"), &title));
    QCOMPARE(title, QStringLiteral("Plans"));
    room->markDeleted();
    QVERIFY(!KorvoCore::KorvoConvoSearchNames::convoTitle(QStringLiteral("S1"), &title));
}

QTEST_GUILESS_MAIN(tst_KorvoConvoIdentity)
#include "tst_KorvoConvoIdentity.moc"

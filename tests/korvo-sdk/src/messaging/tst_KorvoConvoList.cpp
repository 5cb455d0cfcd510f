// The conversation list and its indexes: adding, finding and removing
// conversations, groups by members, deleting, the MLS wipe and suspend, and
// many threads changing members and moderators of conversations they save.
#include "ConvoTestSupport.h"

#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoUser;

class tst_KorvoConvoList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyIdIsRefused();
    void mlsConvoFoundByIdAndChatId();
    void directIndexKeepsOtherKindsEntry();
    void groupWithMembers();
    void memberAndModeratorQueries();
    void deleteConvoRemovesRowsAndEntries();
    void wipeManyMlsConvos();
    void suspendMlsConvos();
    void concurrentMembersModeratorsAndSaves();

private:
    KorvoConvo *make(const QString &vGroupID, const QList<KorvoUser *> &members, bool mls = false);
    std::unique_ptr<ConvoTestFixture> m_fx;
};

namespace {

QVariant scalar(const QString &statement)
{
    return MessagingTestDatabase::scalar(statement);
}

} // namespace

void tst_KorvoConvoList::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
}

void tst_KorvoConvoList::cleanup()
{
    m_fx.reset();
}

KorvoConvo *tst_KorvoConvoList::make(const QString &vGroupID, const QList<KorvoUser *> &members, bool mls)
{
    return new KorvoConvo(m_fx->session.get(), vGroupID, QStringLiteral("t"), members, 3600, 0, false, mls, true);
}

void tst_KorvoConvoList::emptyIdIsRefused()
{
    LogCapture log;
    auto convo = std::make_unique<KorvoConvo>(m_fx->session.get(), QStringLiteral("G9"));
    const int before = KorvoConvo::convoList()->keys().size();
    KorvoConvo::convoAdd(QString(), convo.get(), true);
    QCOMPARE(KorvoConvo::convoList()->keys().size(), before);
    QVERIFY(log.contains(QStringLiteral("convoAdd: failed, attempting to add converation with empty vgroupID.")));
    QVERIFY(KorvoConvo::convoForVGroupID(QString()).isNull());
    QCOMPARE(KorvoConvo::removeFromConvoList(QString()), nullptr);
}

void tst_KorvoConvoList::mlsConvoFoundByIdAndChatId()
{
    KorvoConvo *room = make(QStringLiteral("Sabc"), {}, true);
    QCOMPARE(KorvoConvo::convoForVGroupID(QStringLiteral("Sabc")).data(), room);
    QCOMPARE(KorvoConvo::convoForVGroupID(QStringLiteral("abc")).data(), room);
    QCOMPARE(KorvoConvo::convoForMlsChatId(QStringLiteral("abc")), room);
    QCOMPARE(KorvoConvo::removeFromConvoList(QStringLiteral("Sabc")), room);
    QCOMPARE(KorvoConvo::convoForMlsChatId(QStringLiteral("abc")), nullptr);
    const QPointer<KorvoConvo> guarded = room;
    delete room;
    QVERIFY(guarded.isNull());
}

void tst_KorvoConvoList::directIndexKeepsOtherKindsEntry()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoConvo *plain = make(QStringLiteral("d1"), {bob});
    QCOMPARE(KorvoConvo::convoForDmUser(bob->userId()), plain);
    KorvoConvo *mls = make(QStringLiteral("d2"), {bob}, true);
    QCOMPARE(KorvoConvo::convoForDmUser(bob->userId()), mls);
    delete KorvoConvo::removeFromConvoList(QStringLiteral("d1"));
    QCOMPARE(KorvoConvo::convoForDmUser(bob->userId()), mls);
    delete KorvoConvo::removeFromConvoList(QStringLiteral("d2"));
    QCOMPARE(KorvoConvo::convoForDmUser(bob->userId()), nullptr);
}

void tst_KorvoConvoList::groupWithMembers()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoUser *carol = m_fx->user(QStringLiteral("carol@example.org"));
    KorvoUser *dave = m_fx->user(QStringLiteral("dave@example.org"));
    make(QStringLiteral("G3"), {bob, carol, dave});
    make(QStringLiteral("Sroom"), {carol, bob});
    QCOMPARE(KorvoConvo::groupWithMembers({carol, bob}), QString());
    make(QStringLiteral("G2"), {bob, carol});
    QCOMPARE(KorvoConvo::groupWithMembers({carol, bob}), QStringLiteral("G2"));
    QCOMPARE(KorvoConvo::groupWithMembers({carol, dave}), QString());
}

void tst_KorvoConvoList::memberAndModeratorQueries()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoUser *carol = m_fx->user(QStringLiteral("carol@example.org"));
    KorvoConvo *group = make(QStringLiteral("G1"), {bob, carol});
    KorvoConvo *room = make(QStringLiteral("S1"), {bob, carol});
    room->addModerator(carol);
    QVERIFY(group->isModeratorUserId(QStringLiteral("anyone")));
    QVERIFY(room->isModeratorUserId(carol->userId()));
    QVERIFY(!room->isModeratorUserId(bob->userId()));
    QCOMPARE(room->moderatorIds(), QStringList{carol->serverIdHash()});
    QCOMPARE(room->memberIdList(), bob->userId() + QLatin1Char(',') + carol->userId());
    QCOMPARE(room->memberAt(1), carol);
    QCOMPARE(room->memberAt(2), nullptr);
    QCOMPARE(room->memberAt(-1), nullptr);
    QCOMPARE(room->memberForServerIdHash(carol->serverIdHash()), carol);

    room->save();
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_RoomMaster WHERE room = %1").arg(room->id)).toInt(), 1);
    QVERIFY(room->removeModerator(carol));
    QVERIFY(!room->removeModerator(carol));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_RoomMaster WHERE room = %1").arg(room->id)).toInt(), 0);
    QVERIFY(room->removeMember(bob));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_ConvoUser WHERE convo = %1").arg(room->id)).toInt(), 1);
    QCOMPARE(m_fx->load(QStringLiteral("S1"))->memberList().size(), 1);
}

void tst_KorvoConvoList::deleteConvoRemovesRowsAndEntries()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoConvo *convo = make(QStringLiteral("d1"), {bob});
    KorvoConvo *other = make(QStringLiteral("d2"), {m_fx->user(QStringLiteral("carol@example.org"))});
    std::unique_ptr<KorvoConvo> owned(convo);
    KorvoConvo::deleteConvo(convo, 3, false);
    QCOMPARE(convo->deleteReason, 3);
    QVERIFY(!convo->deleteFlag);
    QVERIFY(convo->deleted);
    QVERIFY(!convo->save());
    QVERIFY(KorvoConvo::convoForVGroupID(QStringLiteral("d1")).isNull());
    QCOMPARE(KorvoConvo::convoForDmUser(bob->userId()), nullptr);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Convo")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT vGroupID FROM Korvo_Convo")).toString(), other->vGroupID);
}

void tst_KorvoConvoList::wipeManyMlsConvos()
{
    QList<KorvoConvo *> owned;
    for (int i = 0; i < 50; ++i)
        owned.append(make(QStringLiteral("G%1").arg(i), {}, true));
    KorvoConvo *plain = make(QStringLiteral("Gplain"), {});
    KorvoConvo::wipeMlsConvos();
    for (KorvoConvo *convo : std::as_const(owned)) {
        QVERIFY(convo->deleted);
        QCOMPARE(convo->deleteReason, 1);
        QCOMPARE(KorvoConvo::convoForMlsChatId(convo->mlsChatId()), nullptr);
    }
    QCOMPARE(KorvoConvo::convoList()->keys(), QStringList{QStringLiteral("Gplain")});
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_Convo")).toInt(), 1);
    QVERIFY(!plain->deleted);
    qDeleteAll(owned);
}

void tst_KorvoConvoList::suspendMlsConvos()
{
    KorvoConvo *mls = make(QStringLiteral("Gm"), {}, true);
    KorvoConvo *plain = make(QStringLiteral("Gp"), {});
    KorvoConvo::suspendMlsConvos();
    QCOMPARE(mls->rbacMask, quint64(4));
    QCOMPARE(plain->rbacMask, quint64(0));
    QCOMPARE(scalar(QStringLiteral("SELECT rbacMask FROM Korvo_Convo WHERE vGroupID = 'Gm'")).toInt(), 4);
    QCOMPARE(KorvoConvo::convoForMlsChatId(QStringLiteral("m")), mls);
}

// Threads add and remove members, moderators and validity keys of shared
// conversations, reconcile moderators, read participants and save them at
// the same time. A lock taken in two orders hangs here; the
// watchdog turns the hang into a failure. KORVO_STRESS_SECONDS lengthens the
// run (sanitizer builds use 30).
void tst_KorvoConvoList::concurrentMembersModeratorsAndSaves()
{
    const int seconds = qEnvironmentVariableIsSet("KORVO_STRESS_SECONDS")
                            ? qEnvironmentVariableIntValue("KORVO_STRESS_SECONDS")
                            : 1;
    QList<KorvoUser *> users;
    for (int i = 0; i < 6; ++i)
        users.append(m_fx->user(QStringLiteral("u%1@example.org").arg(i)));
    const QList<KorvoConvo *> convos = {make(QStringLiteral("Sx"), users.mid(0, 3)),
                                        make(QStringLiteral("Gy"), users.mid(3, 3))};
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            int i = t;
            while (!stop) {
                KorvoConvo *convo = convos.at(i % 2);
                KorvoUser *user = users.at((i * 7 + t) % users.size());
                switch ((i + t) % 8) {
                case 0: convo->addMember(user); break;
                case 1: convo->removeMember(user); break;
                case 2: convo->addModerator(user); break;
                case 3: convo->removeModerator(user); break;
                case 4: convo->setModerators(users.mid(i % 3, 2)); break;
                case 5: convo->addMemberValidity(user, QByteArray(32, char('a' + i % 3))); break;
                case 6: convo->mentionList(); break;
                default: convo->save(); break; // writes the row whether dirty or not
                }
                ++i;
                ++rounds;
            }
            KorvoDBAdapter::closeConnection();
        });
    }
    QElapsedTimer clock;
    clock.start();
    int lastRounds = -1;
    qint64 stalledSince = 0;
    while (clock.elapsed() < seconds * 1000) {
        QThread::msleep(100);
        const int now = rounds.load();
        if (now == lastRounds) {
            if (stalledSince == 0)
                stalledSince = clock.elapsed();
            if (clock.elapsed() - stalledSince > 5000) {
                qCritical("no progress for 5 s: deadlock");
                std::abort(); // threads still hold locks; nothing can be joined
            }
        } else {
            stalledSince = 0;
        }
        lastRounds = now;
    }
    stop = true;
    for (std::thread &thread : threads)
        thread.join();
    QVERIFY(rounds > 0);
    // What is stored is what the objects hold once they are saved again.
    for (KorvoConvo *convo : convos) {
        convo->dirty = true;
        QVERIFY(convo->save());
        QCOMPARE(m_fx->load(convo->vGroupID)->memberList().size(), convo->memberList().size());
    }
}

QTEST_GUILESS_MAIN(tst_KorvoConvoList)
#include "tst_KorvoConvoList.moc"

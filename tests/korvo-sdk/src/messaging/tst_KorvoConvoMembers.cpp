// Members, moderators and member validity: their rows, the bot flag, the
// signed-in user kept out of the members, group names, other-network members,
// key validation at start-up and the dump.
#include "ConvoTestSupport.h"

#include "messaging/KorvoConvoNotifier.h"
#include "process/KorvoLog.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoConvoNotifier;
using KorvoCore::KorvoUser;

class tst_KorvoConvoMembers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void moderatorRowsAndFlags();
    void setModeratorsReconciles();
    void replaceModeratorsOnlySetsMaster();
    void removeMember();
    void validityRows();
    void failedValidityWriteStaysDirty();
    void selfNeverMember();
    void groupNames();
    void otherNetworkMembers();
    void keyValidationInit();
    void setMembersAndValidate();
    void participantsAndMentions();
    void dumpRedactsUserData();

private:
    KorvoConvo *make(const QString &vGroupID, const QList<KorvoUser *> &members, const QString &title = {});
    std::unique_ptr<ConvoTestFixture> m_fx;
};

namespace {

QVariant scalar(const QString &statement)
{
    return MessagingTestDatabase::scalar(statement);
}

int count(const QString &statement)
{
    return scalar(statement).toInt();
}

} // namespace

void tst_KorvoConvoMembers::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
}

void tst_KorvoConvoMembers::cleanup()
{
    m_fx.reset();
    KorvoLog::setExtendedLogging(false);
}

KorvoConvo *tst_KorvoConvoMembers::make(const QString &vGroupID, const QList<KorvoUser *> &members,
                                        const QString &title)
{
    return new KorvoConvo(m_fx->session.get(), vGroupID, title, members, 3600, 0, false, false, true);
}

void tst_KorvoConvoMembers::moderatorRowsAndFlags()
{
    KorvoUser *bot1 = m_fx->user(QStringLiteral("bot1@example.org"));
    KorvoUser *bot2 = m_fx->user(QStringLiteral("bot2@example.org"));
    bot1->isBot = bot2->isBot = true;
    KorvoConvo *room = make(QStringLiteral("S1"), {bot1, bot2});
    const QString rows = QStringLiteral("SELECT COUNT(*) FROM Korvo_RoomMaster WHERE room = %1").arg(room->id);

    QVERIFY(room->addModerator(m_fx->self));
    QVERIFY(room->masterOfRoom);
    QVERIFY(room->addModerator(bot1));
    QVERIFY(room->addModerator(bot2));
    QCOMPARE(room->convoFlags & 4u, 4u);
    {
        LogCapture log;
        QVERIFY(!room->addModerator(bot1));
        QVERIFY(log.contains(QStringLiteral("user already a room moderator")));
    }
    QCOMPARE(count(rows), 3);

    // One bot left: the warning stays; none left: it goes.
    QVERIFY(room->removeModerator(bot1));
    QCOMPARE(room->convoFlags & 4u, 4u);
    // Without removeFromList the row goes and the flags are recomputed, the
    // list is the caller's.
    QVERIFY(room->removeModerator(bot2, false, false));
    QCOMPARE(room->convoFlags & 4u, 0u);
    QVERIFY(room->isModerator(bot2));
    QCOMPARE(count(rows), 1);
    QVERIFY(!room->removeModerator(bot1));

    QVERIFY(room->removeModerator(m_fx->self));
    QVERIFY(!room->masterOfRoom);
}

void tst_KorvoConvoMembers::setModeratorsReconciles()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoUser *carol = m_fx->user(QStringLiteral("carol@example.org"));
    KorvoUser *dave = m_fx->user(QStringLiteral("dave@example.org"));
    KorvoConvo *room = make(QStringLiteral("S2"), {bob, carol, dave});
    room->addModerator(bob);
    room->addModerator(m_fx->self);
    QSignalSpy changed(KorvoDBCaches::convoList(), &KorvoNotifyList::changedItem);

    room->setModerators({carol, dave, nullptr});
    QCOMPARE(room->moderatorList(), (QList<KorvoUser *>{carol, dave}));
    QVERIFY(!room->masterOfRoom);
    QVERIFY(changed.count() >= 1);
    QCOMPARE(scalar(QStringLiteral("SELECT group_concat(master) FROM (SELECT master FROM Korvo_RoomMaster "
                                   "WHERE room = %1 ORDER BY master)").arg(room->id))
                 .toString(),
             QStringLiteral("%1,%2").arg(carol->id).arg(dave->id));
}

void tst_KorvoConvoMembers::replaceModeratorsOnlySetsMaster()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoConvo *room = make(QStringLiteral("S3"), {bob});
    room->replaceModerators({bob, m_fx->self});
    QVERIFY(room->masterOfRoom);
    room->replaceModerators({bob});
    QVERIFY(room->masterOfRoom); // only ever set here
    // The rows follow the list after the save.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Korvo_RoomMaster WHERE room = %1").arg(room->id)), 1);
}

void tst_KorvoConvoMembers::removeMember()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoUser *carol = m_fx->user(QStringLiteral("carol@example.org"));
    KorvoConvo *room = make(QStringLiteral("S4"), {bob});
    room->addModerator(bob);
    room->setUnauthorizedUsers({bob->serverIdHash(), carol->serverIdHash()});
    const QString memberRows = QStringLiteral("SELECT COUNT(*) FROM Korvo_ConvoUser WHERE convo = %1").arg(room->id);
    QCOMPARE(count(memberRows), 1);

    QVERIFY(room->removeMember(bob));
    QVERIFY(!room->isMember(bob));
    QVERIFY(!room->isModerator(bob));
    QVERIFY(!room->memberEntry(bob));
    QCOMPARE(count(memberRows), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Korvo_RoomMaster WHERE room = %1").arg(room->id)), 0);

    // Not a member: false and the warning, but the authorisation entry goes
    // and the change is announced.
    QSignalSpy changed(KorvoDBCaches::convoList(), &KorvoNotifyList::changedItem);
    LogCapture log;
    QVERIFY(!room->removeMember(carol));
    QVERIFY(log.contains(QStringLiteral("REMOVE USER: user not in group")));
    QVERIFY(room->unauthorizedUsers().isEmpty());
    QCOMPARE(changed.count(), 1);
}

void tst_KorvoConvoMembers::validityRows()
{
    KorvoLog::setExtendedLogging(true);
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoConvo *room = make(QStringLiteral("S5"), {bob});
    const QString key = QStringLiteral("SELECT hex(userSigningKey) FROM Korvo_ConvoUser WHERE convo = %1 AND user = %2")
                            .arg(room->id)
                            .arg(bob->id);
    QVERIFY(!room->hasMemberValidity(bob));
    {
        LogCapture log;
        QVERIFY(room->addMemberValidity(bob, QByteArray(32, '\x11')));
        QCOMPARE(scalar(key).toString(), QString(QByteArray(32, '\x11').toHex().toUpper()));
        QVERIFY(log.contains(QStringLiteral("ROOM STATE: Save Member Validity (updated)")));
        // The key itself never reaches the log.
        QVERIFY(!log.contains(QString::fromLatin1(QByteArray(32, '\x11').toHex())));
    }
    QVERIFY(room->hasMemberValidity(bob));
    QVERIFY(room->hasMemberValidity(m_fx->self));
    {
        LogCapture log;
        QVERIFY(room->addMemberValidity(bob, QByteArray(32, '\x11')));
        QVERIFY(log.lines().isEmpty());
    }
    QVERIFY(room->clearMemberValidity(bob));
    QVERIFY(scalar(QStringLiteral("SELECT userSigningKey IS NULL FROM Korvo_ConvoUser WHERE convo = %1 AND user = %2")
                       .arg(room->id)
                       .arg(bob->id))
                .toBool());
    QVERIFY(!room->hasMemberValidity(bob));
    QVERIFY(room->removeMemberValidity(bob));
    QVERIFY(!room->clearMemberValidity(bob));
    QVERIFY(!room->addMemberValidity(nullptr, {}));

    // A group has no per-member check.
    KorvoConvo *group = make(QStringLiteral("G5"), {bob});
    QVERIFY(group->hasMemberValidity(bob));
}

void tst_KorvoConvoMembers::failedValidityWriteStaysDirty()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoConvo *room = make(QStringLiteral("S6"), {});
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON Korvo_ConvoUser BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QVERIFY(!room->saveMemberValidity(bob->id, bob->serverIdHash(), QByteArray(32, 'k')));
    QVERIFY(room->addMember(bob));
    QVERIFY(room->memberEntry(bob)->dirty);

    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("DROP TRIGGER refuse")));
    room->saveMemberValidities(false);
    QVERIFY(!room->memberEntry(bob)->dirty);
    const QString rows = QStringLiteral("SELECT COUNT(*) FROM Korvo_ConvoUser WHERE convo = %1").arg(room->id);
    QCOMPARE(count(rows), 1);

    // A key recorded for someone who is not a member writes no row: the row
    // would make them a member after the next load.
    KorvoUser *carol = m_fx->user(QStringLiteral("carol@example.org"));
    QVERIFY(room->addMemberValidity(carol, QByteArray(32, 'c')));
    QCOMPARE(count(rows), 1);
    // Leaving with the key kept, then rejoining, writes the row again.
    QVERIFY(room->removeMember(bob, false));
    QCOMPARE(count(rows), 0);
    QVERIFY(room->addMember(bob));
    QCOMPARE(count(rows), 1);
    QVERIFY(room->addMember(carol));
    QCOMPARE(count(rows), 2);

    // Not persisted: never written.
    room->persist = false;
    QVERIFY(!room->saveMemberValidity(bob->id, bob->serverIdHash(), QByteArray(32, 'z')));
}

void tst_KorvoConvoMembers::selfNeverMember()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoConvo *group = nullptr;
    {
        LogCapture log;
        group = make(QStringLiteral("G7"), {bob, m_fx->self});
        QVERIFY(log.contains(QStringLiteral("CONVO SOFT RULE VIOLATION: self user is present in convo users list "
                                            "(PATCHING), File: (")));
    }
    QCOMPARE(group->memberList(), QList<KorvoUser *>{bob});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Korvo_ConvoUser WHERE convo = %1 AND user = %2")
                       .arg(group->id)
                       .arg(m_fx->self->id)),
             0);

    // Adding the signed-in user is refused; production drops the source line.
    m_fx->convoRules.production = true;
    LogCapture production;
    QVERIFY(!group->addMember(m_fx->self));
    QVERIFY(production.contains(
        QStringLiteral("CONVO SOFT RULE VIOLATION: attempting to add self user to convo users list (PATCHING).")));
    QVERIFY(!production.contains(QStringLiteral("File: (")));
}

void tst_KorvoConvoMembers::groupNames()
{
    KorvoUser *zed = m_fx->user(QStringLiteral("zed@example.org"));
    KorvoUser *amy = m_fx->user(QStringLiteral("amy@example.org"));
    zed->firstName = QStringLiteral("Zed");
    amy->firstName = QStringLiteral("Amy");
    KorvoConvo *group = make(QStringLiteral("G8"), {zed, amy});
    QCOMPARE(KorvoConvo::createConvoNameForGroup(group),
             amy->displayName(true) + QStringLiteral(", ") + zed->displayName(true));
    QCOMPARE(group->title(), KorvoConvo::createConvoNameForGroup(group));
    group->setVGroupTag(QStringLiteral("Named"));
    QCOMPARE(KorvoConvo::createConvoNameForGroup(group), QStringLiteral("Named"));

    KorvoConvo *room = make(QStringLiteral("S8"), {zed}, QStringLiteral("Room"));
    QVERIFY(KorvoConvo::createConvoNameForGroup(room).isEmpty());
    QVERIFY(KorvoConvo::createConvoNameForGroup(nullptr).isEmpty());
}

void tst_KorvoConvoMembers::otherNetworkMembers()
{
    m_fx->self->networkId = QStringLiteral("home");
    KorvoUser *known = m_fx->user(QStringLiteral("known@other.org"));
    known->networkId = QStringLiteral("other");
    KorvoUser *unknown = m_fx->user(QStringLiteral("unknown@other.org"));
    unknown->networkId.clear();
    KorvoUser *local = m_fx->user(QStringLiteral("local@example.org"));
    local->networkId = QStringLiteral("home");
    KorvoConvo *room = make(QStringLiteral("S9"), {});
    QSignalSpy policy(KorvoConvoNotifier::instance(), &KorvoConvoNotifier::dataRetentionPolicyRequested);
    QSignalSpy status(KorvoConvoNotifier::instance(), &KorvoConvoNotifier::userStatusRequested);

    QVERIFY(room->addMember(local, 5));
    QVERIFY(room->addMember(known, 7));
    QCOMPARE(policy.count(), 1);
    QCOMPARE(policy.at(0).at(0).toString(), QStringLiteral("S9"));
    QCOMPARE(policy.at(0).at(1).toLongLong(), 7);
    QCOMPARE(room->otherNetworkMemberCount(), 1);

    // Network unknown: its status is asked for first.
    QVERIFY(room->addMember(unknown, 9));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(1).toString(), unknown->serverIdHash());
    QCOMPARE(policy.count(), 1);
    // Already a member: false, but still recorded as other-network.
    QVERIFY(!room->addMember(known, 11));
    QCOMPARE(policy.count(), 1);

    // The answer of the status request, in a room without other-network
    // members, starts the policy message for the room found again.
    KorvoConvo *fresh = make(QStringLiteral("S10"), {});
    unknown->networkId = QStringLiteral("third");
    KorvoConvo::userStatusArrived(QStringLiteral("S10"), unknown, true, 13);
    QCOMPARE(policy.count(), 2);
    QVERIFY(fresh->isOtherNetworkMember(unknown->serverIdHash()));
    KorvoConvo::userStatusArrived(QStringLiteral("S10"), unknown, false, 13);
    KorvoConvo::userStatusArrived(QStringLiteral("gone"), unknown, true, 13);
    QCOMPARE(policy.count(), 2);
}

void tst_KorvoConvoMembers::keyValidationInit()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    bob->Verified = 2;
    KorvoConvo *direct = make(QStringLiteral("abc"), {bob});
    QCOMPARE(direct->guiVerificationState, 4);

    KorvoUser *carol = m_fx->user(QStringLiteral("carol@example.org"));
    carol->setUserSigningKey(QByteArray(32, 'c'), true);
    KorvoConvo *room = make(QStringLiteral("S11"), {bob, carol});
    room->addMemberValidity(carol, QByteArray(32, 'r'));
    const int roomId = room->id;
    delete KorvoConvo::removeFromConvoList(QStringLiteral("S11"));

    // Loading reads each recorded key and asks for the keys nobody has.
    QSignalSpy batch(KorvoConvoNotifier::instance(), &KorvoConvoNotifier::userStatusBatchRequested);
    std::unique_ptr<KorvoConvo> loaded = m_fx->load(QStringLiteral("S11"));
    QVERIFY(loaded);
    QCOMPARE(loaded->id, roomId);
    QCOMPARE(loaded->memberValidityKey(carol->serverIdHash()), QByteArray(32, 'r'));
    QVERIFY(loaded->memberEntry(bob));
    QVERIFY(!loaded->memberEntry(bob)->dirty);
    QCOMPARE(batch.count(), 1);
    QCOMPARE(batch.at(0).at(0).toStringList(), QStringList{bob->serverIdHash()});
}

void tst_KorvoConvoMembers::setMembersAndValidate()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoUser *carol = m_fx->user(QStringLiteral("carol@example.org"));
    auto *room = new KorvoConvo(m_fx->session.get(), QStringLiteral("S20"), QStringLiteral("T"), {bob}, 3600, 0,
                                false, false, false);
    QVERIFY(!room->persist);
    QVERIFY(room->setMembersAndValidate({carol}));
    QVERIFY(room->persist);
    QCOMPARE(room->memberList(), QList<KorvoUser *>{carol});
    QVERIFY(!room->dirty);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Korvo_ConvoUser WHERE convo = %1 AND user = %2")
                       .arg(room->id)
                       .arg(carol->id)),
             1);
    QVERIFY(room->memberEntry(carol));
    QVERIFY(!room->memberEntry(carol)->dirty);
    delete KorvoConvo::removeFromConvoList(QStringLiteral("S20"));
}

void tst_KorvoConvoMembers::participantsAndMentions()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoUser *carol = m_fx->user(QStringLiteral("carol@example.org"));
    bob->isBot = true;
    carol->isBot = true;
    carol->isInactive = true;
    KorvoConvo *room = make(QStringLiteral("S12"), {bob, carol});
    QCOMPARE(room->activeBotCount(), 1);
    room->removeMemberValidity(bob);
    room->removeMemberValidity(carol);
    QCOMPARE(room->participantsWithEntries(), QList<KorvoUser *>{m_fx->self});
    room->addMemberValidity(carol, QByteArray(32, 'c'));
    QCOMPARE(room->participantsWithEntries(), (QList<KorvoUser *>{m_fx->self, carol}));

    QStringList expected = m_fx->self->mentionTokens() + carol->mentionTokens();
    std::sort(expected.begin(), expected.end());
    expected.prepend(QStringLiteral("@all"));
    QCOMPARE(room->mentionList(), expected);
    QVERIFY(make(QStringLiteral("def"), {bob})->mentionList().isEmpty());
}

void tst_KorvoConvoMembers::dumpRedactsUserData()
{
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    KorvoUser *carol = m_fx->user(QStringLiteral("carol@example.org"));
    KorvoUser *dave = m_fx->user(QStringLiteral("dave@example.org"));
    bob->setUserSigningKey(QByteArray(32, 'b'), true);
    carol->setUserSigningKey(QByteArray(32, 'c'), true);
    KorvoConvo *room = make(QStringLiteral("S13"), {bob, carol, dave}, QStringLiteral("Secret room"));
    room->addModerator(carol);
    room->addMemberValidity(bob, QByteArray(32, 'b'));   // its own key
    room->addMemberValidity(carol, QByteArray(32, 'c')); // a moderator's key too: equal wins
    room->addMemberValidity(dave, QByteArray(32, 'c'));  // the moderator's key
    QVERIFY(room->save());

    LogCapture log;
    room->dumpConvoInfo(true);
    QVERIFY(log.contains(QStringLiteral("CONVO INFO: Id: %1, VGroupID: S13, VGroupTag: <redacted>, TTL: 3600")
                             .arg(room->id)));
    QVERIFY(log.contains(QStringLiteral(", MemberValidity: Equal to member's Skey")));
    QVERIFY(log.contains(QStringLiteral("<redacted>, MemberValidity: VALID")));
    QVERIFY(log.contains(QStringLiteral("MESSAGE INFO DUMP: ")));
    for (const QString &secret : {QStringLiteral("Secret room"), QStringLiteral("bob@example.org"),
                                  bob->serverIdHash(), QString::fromLatin1(QByteArray(32, 'b').toHex())})
        QVERIFY2(!log.contains(secret), qPrintable(secret));
}

QTEST_GUILESS_MAIN(tst_KorvoConvoMembers)
#include "tst_KorvoConvoMembers.moc"

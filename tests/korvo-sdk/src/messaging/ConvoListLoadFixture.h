#pragma once

// A stored conversation list for the list load and the web view exports:
// one-to-one conversations, rooms, groups and an MLS chat with the faults a
// stored row can carry, and recording stand-ins for the services of later
// layers.

#include "ConvoTestSupport.h"
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"

#include "database/KorvoDBAdapter.h"
#include "messaging/KorvoConvoListServices.h"
#include "messaging/KorvoMessage.h"

#include "MessageBody.pb.h"

#include <QHash>
#include <QPair>
#include <QSqlQuery>

#include <memory>

// Records what the load, the finder and the exports ask of later layers.
class RecordingListServices : public KorvoCore::KorvoConvoListServices
{
public:
    int mlsServiceState() const override { return mlsState; }
    void submitConvoBackup() const override { ++backups; }
    QString firstRoomStateMsgId(const KorvoCore::KorvoConvo &convo) const override
    {
        return firstEvents.value(convo.vGroupID);
    }
    void checkRemovedMessages(KorvoCore::KorvoConvo *convo) const override { removedChecks << convo->vGroupID; }
    std::optional<KorvoCore::KorvoCallControlRecord> callControlFromBody(const MessageBody &,
                                                                        const QString &) const override
    {
        if (!callStarts)
            return std::nullopt;
        KorvoCore::KorvoCallControlRecord record;
        record.recordType = 0;
        record.inviteMsgId = QStringLiteral("invite-1");
        record.call.callId = QStringLiteral("call-1");
        record.call.vGroupID = callConvo;
        return record;
    }
    void submitUserStatus(KorvoCore::KorvoUser *user) const override { statusRequests << user; }
    KorvoCore::KorvoRequestContext *notNowVerification(const KorvoCore::KorvoUserSession *,
                                                       KorvoCore::KorvoConvo *convo, bool isUserAction) const override
    {
        notNow << qMakePair(convo, isUserAction);
        return notNowRequest;
    }
    void startKeyVerification(KorvoCore::KorvoConvo *convo) const override { verifications << convo; }
    bool modifyNotificationInfo(KorvoCore::KorvoConvo *, quint32 preferences, qint64 mute) const override
    {
        if (!editManager)
            return false;
        notificationChanges << qMakePair(preferences, mute);
        return true;
    }
    std::optional<bool> othersTyping(const KorvoCore::KorvoConvo &convo) const override
    {
        if (!typingManager)
            return std::nullopt;
        return typing.contains(convo.vGroupID);
    }
    std::optional<Guard> guard(const KorvoCore::KorvoConvo &convo) const override
    {
        if (!guardManager)
            return std::nullopt;
        return guards.value(convo.vGroupID);
    }
    bool tdfEnabled() const override { return tdf; }
    bool governmentEdition() const override { return government; }

    int mlsState = 0;
    mutable int backups = 0;
    QHash<QString, QString> firstEvents;
    mutable QStringList removedChecks;
    bool callStarts = true;
    QString callConvo;
    mutable QList<KorvoCore::KorvoUser *> statusRequests;
    mutable QList<QPair<KorvoCore::KorvoConvo *, bool>> notNow;
    KorvoCore::KorvoRequestContext *notNowRequest = nullptr;
    mutable QList<KorvoCore::KorvoConvo *> verifications;
    bool editManager = true;
    mutable QList<QPair<quint32, qint64>> notificationChanges;
    bool typingManager = false;
    QSet<QString> typing;
    bool guardManager = false;
    QHash<QString, Guard> guards;
    bool tdf = false;
    bool government = false;
};

// Message services whose message list is the conversation's own.
class ListLoadMessageServices : public FakeMessageServices
{
public:
    KorvoMessageList *messageList(KorvoDBObject *convo) const override
    {
        return KorvoCore::KorvoConvo::messageListFor(convo);
    }
};

class ConvoListLoadFixture
{
public:
    // The stored conversations of seedFixture().
    static inline const QString dmBadBor = QStringLiteral("d1") + QString(62, QLatin1Char('1'));
    static inline const QString dmWithMessages = QStringLiteral("d2") + QString(62, QLatin1Char('2'));
    static inline const QString mlsChat = QStringLiteral("mls-chat-1");
    static inline const QString groupFewModerators = QStringLiteral("G") + QString(63, QLatin1Char('4'));
    static inline const QString groupInStep = QStringLiteral("G") + QString(63, QLatin1Char('5'));
    static inline const QString roomUntitled = QStringLiteral("S") + QString(63, QLatin1Char('6'));
    static inline const QString roomZeroTtl = QStringLiteral("S") + QString(63, QLatin1Char('7'));
    static inline const QString roomTitled = QStringLiteral("S") + QString(63, QLatin1Char('8'));
    static constexpr int fixtureRows = 9; // with the row without identifier

    ConvoListLoadFixture()
    {
        messages = std::make_unique<FakeMessageSession>();
        messages->servicesAbove = &messageServices;
        messages->sharedContext = base.session->cryptoContext();
        KorvoCore::KorvoConvo::setMessageSession(messages.get());
        KorvoCore::KorvoConvo::setListServices(&services);
        KorvoCore::KorvoConvo::setConvoBackupNeeded(false);
        KorvoCore::KorvoMessage::clearLiveMessages();
    }
    ~ConvoListLoadFixture()
    {
        for (const QString &key : KorvoDBCaches::convoList()->keys()) {
            if (auto *convo = qobject_cast<KorvoCore::KorvoConvo *>(KorvoDBCaches::convoList()->findItem(key)))
                convo->messageList.clear();
        }
        KorvoCore::KorvoMessage::clearLiveMessages();
        KorvoCore::KorvoConvo::clearMlsMigrationRoutes();
        KorvoCore::KorvoConvo::setListServices(nullptr);
        KorvoCore::KorvoConvo::setMessageSession(nullptr);
    }

    bool isReady() const { return base.isReady(); }

    KorvoCore::KorvoConvo *listed(const QString &vGroupID) const
    {
        return qobject_cast<KorvoCore::KorvoConvo *>(KorvoDBCaches::convoList()->findItem(vGroupID));
    }
    static QVariant column(const QString &vGroupID, const char *name)
    {
        QSqlQuery q(KorvoDBAdapter::getConnection());
        q.prepare(QStringLiteral("SELECT %1 FROM Korvo_Convo WHERE vGroupID = ?").arg(QLatin1String(name)));
        q.addBindValue(vGroupID);
        return q.exec() && q.next() ? q.value(0) : QVariant();
    }
    static int moderatorRows(const KorvoCore::KorvoConvo *convo)
    {
        return MessagingTestDatabase::scalar(
                   QStringLiteral("SELECT COUNT(*) FROM Korvo_RoomMaster WHERE room = '%1'").arg(convo->id))
            .toInt();
    }

    // Writes a conversation's rows and forgets the object, as a previous run
    // would have left them.
    template<typename Edit>
    QString store(int kind, const QString &vGroupID, const QString &title, const QList<KorvoCore::KorvoUser *> &members,
                  bool isMLS, Edit edit)
    {
        auto convo = std::make_unique<KorvoCore::KorvoConvo>(base.session.get(), vGroupID, title, members, 3600, 0,
                                                             true, isMLS, true);
        convo->convoType = kind;
        edit(*convo);
        convo->dirty = true;
        convo->save();
        KorvoCore::KorvoConvo::removeFromConvoList(vGroupID);
        return convo->id > 0 ? vGroupID : QString();
    }
    QString storeDm(const QString &userId)
    {
        KorvoCore::KorvoUser *user = base.user(userId);
        const QString id = KorvoCore::KorvoConvo::computeVGroupID(base.session.get(), {user}, false);
        services.callConvo = id;
        return store(KorvoCore::KorvoConvo::OneToOne, id, {}, {user}, false, [](KorvoCore::KorvoConvo &) {});
    }

    // One stored message of a conversation; received unless sent.
    bool storeMessage(const QString &vGroupID, const QString &msgID, int type, qint64 seconds, bool isRead,
                      const QByteArray &body, bool sent = false)
    {
        const int convoId = column(vGroupID, "_id").toInt();
        QSqlQuery q(KorvoDBAdapter::getConnection());
        q.prepare(QStringLiteral("INSERT INTO Korvo_Message (msgID, vGroupID, class, state, timestamp, usec, type, "
                                 "convo, isRead, ttl, destructTime, senderUserID, skipCleanup, isHidden, bodyData) "
                                 "VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, 0, -1, 'sender-hash', 0, 0, ?)"));
        const int rowClass = sent ? 2 : 1;
        const int state = sent ? int(KorvoCore::KorvoMessage::Sent) : int(KorvoCore::KorvoMessage::Downloaded);
        for (const QVariant &v : QVariantList{msgID, vGroupID, rowClass, state, seconds, QString::number(type),
                                              convoId, isRead ? 1 : 0, body})
            q.addBindValue(v);
        return q.exec();
    }

    // An "edit room settings" body.
    static QByteArray settingsBody(const QString &title, quint64 ttl, quint64 bor, const QString &description)
    {
        MessageBody body;
        auto *state = body.mutable_control()->mutable_update();
        auto *settings = state->mutable_settings();
        settings->set_title(title.toStdString());
        settings->set_ttl(ttl);
        settings->set_bor(bor);
        settings->set_desc(description.toStdString());
        state->add_changes(MessageBody_Control_Settings::TITLE);
        state->add_changes(MessageBody_Control_Settings::TTL);
        const std::string bytes = body.SerializeAsString();
        return QByteArray(bytes.data(), int(bytes.size()));
    }

    bool seedFixture()
    {
        using KorvoCore::KorvoConvo;
        KorvoCore::KorvoUser *bob = base.user(QStringLiteral("bob@example.com"));
        KorvoCore::KorvoUser *erin = base.user(QStringLiteral("erin@example.com"));
        KorvoCore::KorvoUser *fred = base.user(QStringLiteral("fred@example.com"));
        KorvoCore::KorvoUser *gina = base.user(QStringLiteral("gina@example.com"));
        KorvoCore::KorvoUser *self = base.self;
        const qint64 now = base.convoRules.clock;
        bool ok = !store(KorvoConvo::OneToOne, dmBadBor, {}, {bob}, false, [](KorvoConvo &c) { c.bor = -1; })
                       .isEmpty();
        ok = ok && !store(KorvoConvo::OneToOne, dmWithMessages, {}, {erin}, false, [](KorvoConvo &) {}).isEmpty();
        ok = ok && storeMessage(dmWithMessages, QStringLiteral("m-unread"), 1000, now - 30, false, {})
             && storeMessage(dmWithMessages, QStringLiteral("m-read"), 1000, now - 60, true, {})
             && storeMessage(dmWithMessages, QStringLiteral("m-sent"), 1000, now - 90, true, {}, true);
        ok = ok && !store(KorvoConvo::OneToOne, mlsChat, {}, {fred}, true, [](KorvoConvo &) {}).isEmpty();
        ok = ok && !store(KorvoConvo::Group, groupFewModerators, {}, {bob, erin, fred}, false,
                          [&](KorvoConvo &c) {
                              for (KorvoCore::KorvoUser *u : {bob, erin, fred})
                                  c.addMemberValidity(u, QByteArray(32, 'v'));
                              c.saveMemberValidities(true);
                              c.setModerators({self, bob});
                              c.masterOfRoom = false;
                          })
                       .isEmpty();
        ok = ok && !store(KorvoConvo::Group, groupInStep, {}, {gina}, false,
                          [&](KorvoConvo &c) {
                              c.addMemberValidity(gina, QByteArray(32, 'w'));
                              c.saveMemberValidities(true);
                              c.setModerators({self, gina});
                          })
                       .isEmpty();
        ok = ok && !store(KorvoConvo::Room, roomUntitled, {}, {bob}, false, [](KorvoConvo &) {}).isEmpty()
             && storeMessage(roomUntitled, QStringLiteral("state-6"), 4004, now - 500, true,
                             settingsBody(QStringLiteral("Recovered title"), 86400, 30,
                                          QStringLiteral("Recovered purpose")));
        services.firstEvents.insert(roomUntitled, QStringLiteral("state-6"));
        ok = ok && !store(KorvoConvo::Room, roomZeroTtl, {}, {bob}, false, [](KorvoConvo &) {}).isEmpty()
             && storeMessage(roomZeroTtl, QStringLiteral("state-7"), 4004, now - 500, true,
                             settingsBody(QStringLiteral("Zero"), 0, 0, {}));
        services.firstEvents.insert(roomZeroTtl, QStringLiteral("state-7"));
        ok = ok && !store(KorvoConvo::Room, roomTitled, QStringLiteral("Planning"), {bob, erin}, false,
                          [](KorvoConvo &) {})
                        .isEmpty();
        ok = ok && MessagingTestDatabase::exec(
                 QStringLiteral("INSERT INTO Korvo_Convo (vGroupID, account, convoType) VALUES ('', 1, 0)"));
        return ok;
    }

    ConvoTestFixture base;
    ListLoadMessageServices messageServices;
    std::unique_ptr<FakeMessageSession> messages;
    RecordingListServices services;
};

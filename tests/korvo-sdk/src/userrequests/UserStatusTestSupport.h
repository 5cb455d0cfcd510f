#pragma once

// Conversations, users and an injected clock for the user status tests, with
// a host that records what the status family asks of the services above it.

#include "ConvoTestSupport.h"

#include "messaging/KorvoConvo.h"
#include "messaging/KorvoUser.h"
#include "transport/KorvoTaskSubmitter.h"
#include "userrequests/KorvoUserStatusHost.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QStringList>

class TestStatusHost : public KorvoCore::KorvoUserStatusHost
{
public:
    qint64 applicationSeconds() const override { return clock; }
    qint64 statusRefreshInterval() const override { return 1800; }
    bool presenceOn() const override { return presence; }
    int mlsServiceState() const override { return mlsState; }
    KorvoCore::KorvoSession *currentSession() const override { return nullptr; }
    void sendDataRetentionPolicy(KorvoCore::KorvoConvo *convo, qint64) override { retentionSent << convo->vGroupID; }
    void removeOtherNetworkMember(KorvoCore::KorvoConvo *convo, const QString &hash) override
    {
        otherNetworkRemoved << convo->vGroupID + ":" + hash;
    }
    void removeFromRoom(const QString &vGroupID, const QString &hash) override { roomEdits << vGroupID + ":" + hash; }
    void mlsChatSync(const QString &vGroupID) override { mlsSyncs << vGroupID; }

    qint64 clock = 1700000000;
    bool presence = false;
    int mlsState = 0;
    QStringList retentionSent;
    QStringList otherNetworkRemoved;
    QStringList roomEdits;
    QStringList mlsSyncs;
};

// Keeps what would be sent: contexts submitted with auto-delete are deleted
// here, as the transport would after their reply.
class HoldingSubmitter : public KorvoCore::KorvoTaskSubmitter
{
public:
    ~HoldingSubmitter() override { qDeleteAll(held); }
    bool isLoggedIn() const override { return loggedIn; }
    bool submitRequest(KorvoCore::KorvoRequestContext *context, bool, int) override
    {
        held.append(context);
        return true;
    }
    bool loggedIn = true;
    QList<KorvoCore::KorvoRequestContext *> held;
};

class StatusFixture : public ConvoTestFixture
{
public:
    StatusFixture()
    {
        KorvoCore::KorvoUserStatusHost::setInstalled(&host);
        KorvoCore::KorvoUserValidationBase::setUserSession(session.get());
        session->network = QStringLiteral("net-1");
        if (self)
            self->setNetworkId(QStringLiteral("net-1"), true);
    }
    ~StatusFixture()
    {
        KorvoCore::KorvoUserValidationBase::setUserSession(nullptr);
        KorvoCore::KorvoUserStatusHost::setInstalled(nullptr);
    }

    // A user of the own network with the given key, last refreshed `age` seconds ago.
    KorvoCore::KorvoUser *contact(const QString &userId, const QByteArray &key, qint64 age = 3600,
                                  const QString &network = QStringLiteral("net-1"))
    {
        KorvoCore::KorvoUser *u = user(userId);
        u->userAlias = userId.toUtf8(); // a contact, so that its flags may change
        if (!key.isEmpty())
            u->setUserSigningKey(key, true);
        u->setNetworkId(network, true);
        u->profileTimeStamp = 5;
        u->profileRefreshTime = host.clock - age;
        return u;
    }

    // A room ("S..."), group ("G...") or one-to-one conversation with each
    // member's validity entry set to `validity`.
    KorvoCore::KorvoConvo *convo(const QString &vGroupID, const QList<KorvoCore::KorvoUser *> &members,
                                 bool moderated, const QByteArray &validity = QByteArray("K1"), bool mls = false)
    {
        auto *c = new KorvoCore::KorvoConvo(session.get(), vGroupID, QString(), members, 60, 0, false, false, true);
        c->masterOfRoom = moderated;
        c->isMLS = mls;
        for (KorvoCore::KorvoUser *m : members)
            c->setMemberValidity(m->serverIdHash(), validity);
        return c;
    }

    TestStatusHost host;
};

#pragma once

#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBColumnIndexes.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoUser.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

// Policy answers for conversation tests; each one can be changed by a test.
class TestConvoEnvironment : public KorvoCore::KorvoConvoEnvironment
{
public:
    qint64 maxMessageTTL() const override { return ttl; }
    qint64 maxMessageBOR() const override { return borLimit; }
    bool isProduction() const override { return production; }
    qint64 applicationSeconds() const override { return clock; }
    int accountId() const override { return 1; }
    bool mlsServiceEnabled() const override { return mlsEnabled; }
    qint64 memberStatusRefreshInterval() const override { return statusInterval; }
    bool autoResendEnabled() const override { return autoResend; }

    qint64 ttl = 3600;
    bool mlsEnabled = true;
    qint64 statusInterval = 0;
    bool autoResend = false;
    qint64 borLimit = 600;
    bool production = false;
    qint64 clock = 1700000000;
};

// A database with one account, the signed-in user and the environments
// installed; everything is undone at the end.
class ConvoTestFixture
{
public:
    ConvoTestFixture()
    {
        KorvoCore::KorvoUser::setEnvironment(&userRules);
        KorvoCore::KorvoConvo::setEnvironment(&convoRules);
        db = std::make_unique<MessagingTestDatabase>();
        MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')"));
        session = std::make_unique<FakeUserSession>();
        self = KorvoCore::KorvoUser::selfUser(session.get());
    }
    ~ConvoTestFixture()
    {
        clearConvos();
        KorvoCore::KorvoUser::clearCache();
        db.reset();
        KorvoCore::KorvoConvo::setEnvironment(nullptr);
    }

    bool isReady() const { return db->isOpen() && self && self->id > 0; }

    KorvoCore::KorvoUser *user(const QString &userId)
    {
        return KorvoCore::KorvoUser::userForUserId(userId, session.get());
    }

    // Empties the conversation list and deletes what it held.
    static void clearConvos()
    {
        KorvoConvoList *list = KorvoDBCaches::convoList();
        for (const QString &key : list->keys())
            delete KorvoCore::KorvoConvo::removeFromConvoList(key);
    }

    // The conversation built from its stored row, or null.
    std::unique_ptr<KorvoCore::KorvoConvo> load(const QString &vGroupID)
    {
        QSqlQuery query(KorvoDBAdapter::getConnection());
        query.prepare(QStringLiteral("SELECT * FROM Korvo_Convo WHERE vGroupID = ?"));
        query.addBindValue(vGroupID);
        if (!query.exec() || !query.next())
            return nullptr;
        const ConvoColumnIndexes columns(query.record());
        return std::make_unique<KorvoCore::KorvoConvo>(session.get(), query, columns);
    }

    TestUserEnvironment userRules;
    TestConvoEnvironment convoRules;
    std::unique_ptr<MessagingTestDatabase> db;
    std::unique_ptr<FakeUserSession> session;
    KorvoCore::KorvoUser *self = nullptr;
};

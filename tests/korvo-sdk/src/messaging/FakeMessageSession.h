#pragma once

#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContextGen.h"
#include "messaging/KorvoMessageSession.h"

#include <QHash>

#include <memory>

// A session for message tests: a real crypto context (droppable, as when the
// session closes), an account the test hands in, and users by alias.
class FakeMessageSession : public KorvoCore::KorvoMessageSession
{
public:
    FakeMessageSession()
        : m_device(std::make_unique<CryptoInterfaceDevInfo>(QStringLiteral("device-1"),
                                                            QByteArray(64, '\x2a')))
        , m_gen(std::make_unique<CryptoInterfaceContextGen>(
              *m_device, computeIdHash(QStringLiteral("alice@example.com"))))
    {
    }

    const CryptoInterfaceContext *cryptoContext() const override
    {
        if (m_closing)
            return nullptr;
        return sharedContext ? sharedContext : m_gen->context.get();
    }
    KorvoCore::KorvoAccount *account() const override { return m_account; }
    KorvoDBObject *userForAlias(const QString &alias) const override { return users.value(alias); }
    KorvoDBObject *selfUser() const override { return self; }
    const KorvoCore::KorvoMessageServices *services() const override { return servicesAbove; }
    const KorvoCore::KorvoUserSession *userSession() const override { return usersSession; }

    void setAccount(KorvoCore::KorvoAccount *account) { m_account = account; }
    void close() { m_closing = true; }

    QHash<QString, KorvoDBObject *> users;
    KorvoDBObject *self = nullptr;
    const KorvoCore::KorvoMessageServices *servicesAbove = nullptr;
    const KorvoCore::KorvoUserSession *usersSession = nullptr;
    // Set to share the user records' context (their hashes then agree).
    const CryptoInterfaceContext *sharedContext = nullptr;

private:
    std::unique_ptr<CryptoInterfaceDevInfo> m_device;
    std::unique_ptr<CryptoInterfaceContextGen> m_gen;
    KorvoCore::KorvoAccount *m_account = nullptr;
    bool m_closing = false;
};

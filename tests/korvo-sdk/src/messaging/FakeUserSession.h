#pragma once

#include "ContactBackup.pb.h"
#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContextGen.h"
#include "messaging/KorvoUserEnvironment.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserSession.h"

#include <QHash>
#include <QList>

#include <atomic>
#include <memory>

// A signed-in session for user tests: a real crypto context (droppable, as
// when the session closes), the account's user name and device, and records
// of what the users asked of the contact manager and the conversations.
class FakeUserSession : public KorvoCore::KorvoUserSession
{
public:
    explicit FakeUserSession(const QString &userName = QStringLiteral("alice@example.com"))
        : m_userName(userName)
        , m_device(std::make_unique<CryptoInterfaceDevInfo>(QStringLiteral("device-1"),
                                                            QByteArray(64, '\x2a')))
        , m_gen(std::make_unique<CryptoInterfaceContextGen>(*m_device, computeIdHash(userName)))
    {
    }

    const CryptoInterfaceContext *cryptoContext() const override
    {
        return m_closing ? nullptr : m_gen->context.get();
    }
    QString userName() const override { return m_userName; }
    QString appId() const override { return QStringLiteral("own-device-app-id"); }
    QString networkId() const override { return network; }
    QString networkName() const override { return QStringLiteral("Acme Network"); }
    void fillContactRecord(KorvoCore::KorvoUser *user, ContactBackup_Contact *contact) const override
    {
        contact->set_idhash(user->userIDHash.toStdString());
    }
    int contactBackupVersion() const override { return backupVersion; }
    void markContactBackupNeeded() const override { ++backupMarks; }
    void clearContactBackupNeeded() const override { ++backupClears; }
    // Backups here are the contacts' user ids, one a line.
    int collectContactBackup(const QList<KorvoCore::KorvoUser *> &users, int version,
                             ContactBackup *backup) const override
    {
        backup->set_version(quint64(version));
        for (KorvoCore::KorvoUser *user : users) {
            if (!user->isSystemUser)
                backup->add_contacts()->set_id(user->userId().toStdString());
        }
        return backup->contacts_size();
    }
    void restoreContactBackup(const QByteArray &data, QList<KorvoCore::KorvoUser *> *users, int *version,
                              int *count) const override
    {
        const CryptoInterfaceContext *context = cryptoContext();
        const QList<QByteArray> ids = data.split('\n');
        for (const QByteArray &line : ids) {
            const QString userId = QString::fromUtf8(line);
            const QString serverHash = computeIdHash(userId);
            KorvoCore::KorvoUser::ServerData d;
            d.userIDHash = ctxLocalHmacHex(context, serverHash);
            d.userAliasHash = ctxLocalHmacHex(context, userId);
            d.userIDSec = ctxEncryptLocalData(context, serverHash.toUtf8());
            d.userAlias = ctxEncryptLocalData(context, userId.toUtf8());
            d.merge = true;
            d.deferSave = true;
            users->append(KorvoCore::KorvoUser::makeUser(this, d));
        }
        *version = 4;
        *count = int(ids.size());
    }
    QString ownMlsFingerprint() const override { return ownFingerprint; }
    QString otherMlsFingerprint(const KorvoCore::KorvoUser *) const override { return otherFingerprint; }
    void resetDirectVerification(KorvoCore::KorvoUser *user) const override { resetUsers.append(user); }

    void close() { m_closing = true; }
    void reopen() { m_closing = false; }

    QString network = QStringLiteral("net-1");
    int backupVersion = -1;
    QString ownFingerprint = QStringLiteral("NA");
    QString otherFingerprint = QStringLiteral("NA");
    mutable std::atomic<int> backupMarks{0};
    mutable std::atomic<int> backupClears{0};
    mutable QList<KorvoCore::KorvoUser *> resetUsers;

private:
    QString m_userName;
    std::unique_ptr<CryptoInterfaceDevInfo> m_device;
    std::unique_ptr<CryptoInterfaceContextGen> m_gen;
    bool m_closing = false;
};

// The address rules the client enforces (at most 254 characters, a local
// part of at most 64) and compliance bot names "compliance_..._bot".
class TestUserEnvironment : public KorvoCore::KorvoUserEnvironment
{
public:
    bool isValidEmail(const QString &address) const override
    {
        const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
        if (address.size() > 254 || at < 1 || at > 64 || at == address.size() - 1)
            return false;
        return !address.contains(QLatin1Char(' ')) && address.count(QLatin1Char('@')) == 1;
    }
    bool isComplianceBotName(const QString &name) const override
    {
        return name.startsWith(QLatin1String("compliance_")) && name.endsWith(QLatin1String("_bot"));
    }
    QString complianceBotUserId() const override { return complianceBot; }
    bool mlsFingerprints() const override { return mls; }
    qint64 applicationSeconds() const override { return clock; }

    QString complianceBot;
    bool mls = false;
    qint64 clock = -1;
};

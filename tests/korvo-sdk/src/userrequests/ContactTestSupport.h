#pragma once

// The contact tests' host: the signed-in account read from the test
// database, a logs folder, an injected clock and recorded backup metrics.

#include "messaging/KorvoAccount.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoTaskSubmitter.h"
#include "userrequests/KorvoContactHost.h"
#include "userrequests/KorvoContactMan.h"

#include <QList>
#include <QString>

#include <memory>

class TestContactHost : public KorvoCore::KorvoContactHost
{
public:
    TestContactHost() { KorvoCore::KorvoContactHost::setInstalled(this); }
    ~TestContactHost() override { KorvoCore::KorvoContactHost::setInstalled(nullptr); }

    KorvoCore::KorvoAccount *account() const override { return accountRecord; }
    KorvoCore::KorvoSession *currentSession() const override { return session; }
    KorvoCore::KorvoContactMan *contactManager() const override { return manager; }
    QString logsDirectory() const override { return logs; }
    qint64 applicationSeconds() const override { return clock; }
    bool databaseCorrupt() const override { return corrupt; }
    void reportBackupMetric(const BackupMetric &metric) override { metrics.append(metric); }

    KorvoCore::KorvoAccount *accountRecord = nullptr;
    KorvoCore::KorvoSession *session = nullptr;
    KorvoCore::KorvoContactMan *manager = nullptr;
    QString logs;
    qint64 clock = 1700000000;
    bool corrupt = false;
    QList<BackupMetric> metrics;
};

// Keeps what would be sent instead of sending it.
class RecordingSubmitter : public KorvoCore::KorvoTaskSubmitter
{
public:
    RecordingSubmitter() { KorvoCore::KorvoTaskSubmitter::setInstalled(this); }
    ~RecordingSubmitter() override
    {
        KorvoCore::KorvoTaskSubmitter::setInstalled(nullptr);
        qDeleteAll(held);
    }
    bool isLoggedIn() const override { return true; }
    bool submitRequest(KorvoCore::KorvoRequestContext *context, bool, int) override
    {
        held.append(context);
        return true;
    }
    QList<int> types() const
    {
        QList<int> result;
        for (KorvoCore::KorvoRequestContext *context : held)
            result.append(context->requestType);
        return result;
    }
    QList<KorvoCore::KorvoRequestContext *> held;
};

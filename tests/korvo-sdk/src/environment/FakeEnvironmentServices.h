#pragma once

#include "environment/EnvironmentClock.h"
#include "environment/EnvironmentMessaging.h"
#include "environment/EnvironmentRuntime.h"
#include "environment/EnvironmentTransport.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStringList>

// Stand-ins for the layers above the environment manager, answering what
// the test sets; left alone each answers what the manager's fallback would.

class FakeEnvironmentClock : public EnvironmentClock
{
public:
    qint64 now = -1;
    qint64 epoch = -1; // -1: the system clock

    qint64 clockSeconds() const override { return now; }
    qint64 epochSeconds() const override { return epoch >= 0 ? epoch : QDateTime::currentSecsSinceEpoch(); }
};

class FakeEnvironmentRuntime : public EnvironmentRuntime
{
public:
    QString userNamePattern;
    bool redaction = true;
    QSettings *servers = nullptr;
    mutable QStringList emailChecks; // the addresses asked about

    QString defaultUserNamePattern() const override { return userNamePattern; }
    bool logRedaction() const override { return redaction; }
    bool isValidEmail(const QString &address) const override
    {
        emailChecks << address;
        return address.contains(QLatin1Char('@'));
    }
    QSettings *serverListStore() const override { return servers; }
};

// Keeps the base URLs the manager's commands set, as the transport would.
class FakeEnvironmentTransport : public EnvironmentTransport
{
public:
    QString configured;
    QString defaultUrl;
    int apiVersion = 1;

    QString configuredBaseUrl() const override { return configured; }
    QString defaultBaseUrl() const override { return defaultUrl; }
    int serverApiVersion() const override { return apiVersion; }
};

class FakeEnvironmentMessaging : public EnvironmentMessaging
{
public:
    bool messageService = false;
    bool rrInterface = false;
    bool typingRemote = false;
    int readReceiptAnswer = 0;
    QList<QJsonObject> readReceiptConfigs;
    QStringList readReceiptStates;

    bool hasMessageService() const override { return messageService; }
    bool readReceiptInterfaceEnabled() const override { return rrInterface; }
    bool typingAllowedRemotely() const override { return typingRemote; }
    int applyReadReceiptConfig(const QJsonObject &config, const QString &state) override
    {
        readReceiptConfigs << config;
        readReceiptStates << state;
        return readReceiptAnswer;
    }
};

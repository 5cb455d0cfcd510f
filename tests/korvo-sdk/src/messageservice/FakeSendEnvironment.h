#pragma once

#include "messageservice/KorvoSendEnvironment.h"

#include <QHash>
#include <QList>

// Policy and runtime answers for send-context tests; each can be changed by
// a test, and what the contexts asked for is recorded.
class FakeSendEnvironment : public KorvoCore::KorvoSendEnvironment
{
public:
    qint64 maxTtl() const override { return ttlLimit; }
    qint64 maxBor() const override { return borLimit; }
    bool plainMessengerClient() const override { return plainClient; }
    KorvoCore::KorvoUser *complianceBot() const override { return bot; }
    bool forceLegacyPath() const override { return forceLegacy; }
    bool mlsUpgradesDisabled() const override { return upgradesOff; }
    void requestMlsUpgrade(KorvoCore::KorvoConvo *convo) const override { upgrades.append(convo); }
    bool autoResendEnabled() const override { return autoResend; }
    bool resendManagerExists() const override { return resendManager; }
    bool resendScheduleEmpty() const override { return scheduleEmpty; }
    void clearOldestResendInProgress() const override { ++inProgressClears; }
    void resendRefused(KorvoCore::KorvoMessage *message) const override { refused.append(message); }
    void queueSendCompletedMetric(const KorvoCore::KorvoSendContext *) const override { ++metrics; }
    KorvoCore::KorvoUser *userByName(const QString &name) const override { return usersByName.value(name); }
    qint64 appClockSeconds() const override { return clock; }

    qint64 ttlLimit = 0;
    qint64 borLimit = 0;
    bool plainClient = true;
    KorvoCore::KorvoUser *bot = nullptr;
    bool forceLegacy = false;
    bool upgradesOff = false;
    bool autoResend = false;
    bool resendManager = false;
    bool scheduleEmpty = true;
    qint64 clock = 1700000000;
    QHash<QString, KorvoCore::KorvoUser *> usersByName;
    mutable QList<KorvoCore::KorvoConvo *> upgrades;
    mutable int inProgressClears = 0;
    mutable QList<KorvoCore::KorvoMessage *> refused;
    mutable int metrics = 0;
};

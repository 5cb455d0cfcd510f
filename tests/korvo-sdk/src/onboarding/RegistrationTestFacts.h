#pragma once

#include "onboarding/KorvoRegistrationFacts.h"

#include <QRegularExpression>

// Answers a registration's questions as a network with plain user ids would.
class RegistrationTestFacts : public KorvoCore::KorvoRegistrationFacts
{
public:
    bool environmentReady() const override { return ready; }
    bool emailAsUserIdMode() const override { return emailMode; }
    bool isValidUserId(const QString &userId) const override
    {
        static const QRegularExpression rule(QStringLiteral("^[a-z][a-z0-9]{3,14}$"));
        return rule.match(userId).hasMatch();
    }
    quint32 productNumber() const override { return product; }

    bool ready = true;
    bool emailMode = false;
    quint32 product = 7;
};

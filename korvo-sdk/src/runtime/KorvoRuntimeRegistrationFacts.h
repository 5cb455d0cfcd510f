#pragma once

#include "onboarding/KorvoRegistrationFacts.h"
#include "runtime/KorvoRuntimeEnvironmentSource.h"

// The runtime's answer to what a registration asks: whether the environment
// manager exists, its e-mail-as-user-id mode, the application's user-id rule
// and the product number handed to the runtime at initialisation.
class KorvoRuntimeRegistrationFacts : public KorvoCore::KorvoRegistrationFacts
{
public:
    explicit KorvoRuntimeRegistrationFacts(KorvoRuntimeEnvironmentSource source = runtimeEnvironmentSource());

    // The process-wide answer over the runtime's own environment manager;
    // sign-in code hands it to each KorvoRegistrationCtx it builds.
    static const KorvoCore::KorvoRegistrationFacts *runtimeFacts();

    bool environmentReady() const override;
    bool emailAsUserIdMode() const override;
    bool isValidUserId(const QString &userId) const override;
    quint32 productNumber() const override;

private:
    KorvoRuntimeEnvironmentSource m_source;
};

#include "runtime/KorvoRuntimeRegistrationFacts.h"

#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoAppContextHelpers.h"
#include "runtime/KorvoRuntime.h"

#include <utility>

KorvoRuntimeRegistrationFacts::KorvoRuntimeRegistrationFacts(KorvoRuntimeEnvironmentSource source)
    : m_source(std::move(source))
{
}

const KorvoCore::KorvoRegistrationFacts *KorvoRuntimeRegistrationFacts::runtimeFacts()
{
    static const KorvoRuntimeRegistrationFacts facts;
    return &facts;
}

bool KorvoRuntimeRegistrationFacts::environmentReady() const
{
    return m_source() != nullptr;
}

bool KorvoRuntimeRegistrationFacts::emailAsUserIdMode() const
{
    const std::shared_ptr<EnvironmentMgr> environment = m_source();
    return environment && environment->emailAsUserIdMode();
}

bool KorvoRuntimeRegistrationFacts::isValidUserId(const QString &userId) const
{
    return KorvoAppContext::isValidUsername(userId);
}

quint32 KorvoRuntimeRegistrationFacts::productNumber() const
{
    // The first value handed to the runtime at initialisation; registration
    // and user code read it as the product number.
    return quint32(KorvoCore::KorvoRuntime::clientTypeCopy());
}

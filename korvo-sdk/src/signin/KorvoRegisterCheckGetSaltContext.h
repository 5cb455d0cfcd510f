#pragma once

#include "database/korvoDBEvent.h"
#include "transport/KorvoRequestContext.h"

#include <memory>

namespace KorvoCore {

class KorvoRegistrationCtx;
class KorvoRegistrationFacts;

// The first step of a registration chain ("REGISTER CHECK GET SALT", type
// 31): asks for the account's key-derivation salt and derives the password
// proof from it. Holds what every step shares: the registration state, the
// user name and password (zeroed when the chain goes).
class KorvoRegisterCheckGetSaltContext : public KorvoRequestContext, public korvoDBEvent
{
    Q_OBJECT

public:
    KorvoRegisterCheckGetSaltContext(const QString &userName, const QString &password, const QString &deviceId);
    ~KorvoRegisterCheckGetSaltContext() override;

    void dbEvent(bool started) override;

    KorvoRegistrationCtx *registrationState() const { return m_registration.get(); }

signals:
    void signalRequestCompleted(KorvoCore::KorvoRegisterCheckGetSaltContext *context);
    void signalLoginLegacyUser();

protected:
    bool saltPreconditions();
    KorvoHttpRequest *createSaltRequest();
    bool processSaltResponse();
    KorvoHttpRequest *outOfSessionRequest(const QString &endpoint);
    bool validateInputs();
    virtual void reportDbEvent(bool started) { Q_UNUSED(started); }

    std::unique_ptr<KorvoRegistrationCtx> m_registration;
    QString m_userName;
    QString m_password;
    QString m_deviceId;
    QString m_description;
    bool m_reauthentication = false;
    quint32 m_productNumber = 0;
};

} // namespace KorvoCore

#pragma once

#include "messaging/KorvoUserEnvironment.h"
#include "runtime/KorvoRuntimeEnvironmentSource.h"

// The runtime's answer to what users ask of the layers above them: the
// shared e-mail check, the compliance bot rules of the network policy, the
// MLS policy, the MLS server user's address, the application clock and the
// home server. Installed with KorvoUser::setEnvironment at start-up and
// taken back at shut-down. Questions of the policy get the users' own
// fallbacks while there is no environment manager.
class KorvoRuntimeUserEnvironment : public KorvoCore::KorvoUserEnvironment
{
public:
    // The main settings' key of the MLS server pseudo-user's address.
    static constexpr const char *mlsServerUserIdKey = "mlsServerUserId";

    explicit KorvoRuntimeUserEnvironment(KorvoRuntimeEnvironmentSource source = runtimeEnvironmentSource());

    bool isValidEmail(const QString &address) const override;
    bool isComplianceBotName(const QString &name) const override;
    QString complianceBotUserId() const override;
    bool mlsFingerprints() const override;
    QString mlsServerUserId() const override;
    qint64 applicationSeconds() const override;
    qint64 profileRefreshInterval() const override;
    QString homeServerDomain() const override;
    bool aliasWarningsOff() const override;

private:
    KorvoRuntimeEnvironmentSource m_source;
};

#pragma once

#include <QString>

namespace KorvoCore {

// The process-wide rules and policy values that users read and that live in
// higher layers (the e-mail check, the compliance bot of the network policy,
// the MLS policy, the MLS server user's address). Installed once by the
// runtime through KorvoUser::setEnvironment; each query has the fallback
// written beside it, used when none is installed.
class KorvoUserEnvironment
{
public:
    virtual ~KorvoUserEnvironment() = default;

    // Fallback: no text is a valid address.
    virtual bool isValidEmail(const QString &address) const
    {
        Q_UNUSED(address);
        return false;
    }
    // Fallback: no name is a compliance bot name.
    virtual bool isComplianceBotName(const QString &name) const
    {
        Q_UNUSED(name);
        return false;
    }
    // The network policy's compliance bot user id. Fallback: none.
    virtual QString complianceBotUserId() const { return {}; }
    // True when fingerprints come from MLS: the MLS service is enabled, the
    // MLS protocol on and MLS identity only off. Fallback: legacy.
    virtual bool mlsFingerprints() const { return false; }
    // The user id of the MLS server pseudo-user (a setting).
    virtual QString mlsServerUserId() const { return QStringLiteral("mls-server@korvo.invalid"); }
    // Seconds of the application clock; -1 without a clock (fallback).
    virtual qint64 applicationSeconds() const { return -1; }
    // The policy's profile refresh interval in seconds. Fallback: one day.
    virtual qint64 profileRefreshInterval() const { return 86400; }
    // The home server's domain. Fallback: none.
    virtual QString homeServerDomain() const { return {}; }
    // Bit 0 of the client flags; fallback set (no warning on odd aliases).
    virtual bool aliasWarningsOff() const { return true; }
};

} // namespace KorvoCore

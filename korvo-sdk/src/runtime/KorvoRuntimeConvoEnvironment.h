#pragma once

#include "database/KorvoDBSearch.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "runtime/KorvoRuntimeEnvironmentSource.h"

#include <QList>

// The runtime's answer to what conversations ask of the layers above them:
// the network policy's expiration limits, MLS state and member-status
// interval, the environment, the application clock, the resend setting and
// the runtime mode. Installed with KorvoConvo::setEnvironment at start-up,
// together with the hidden message types, and taken back at shut-down.
// Questions of the policy get the conversations' own fallbacks while there
// is no environment manager.
class KorvoRuntimeConvoEnvironment : public KorvoCore::KorvoConvoEnvironment
{
public:
    explicit KorvoRuntimeConvoEnvironment(KorvoRuntimeEnvironmentSource source = runtimeEnvironmentSource());

    qint64 maxMessageTTL() const override;
    qint64 maxMessageBOR() const override;
    bool isProduction() const override;
    qint64 applicationSeconds() const override;
    bool mlsServiceEnabled() const override;
    qint64 memberStatusRefreshInterval() const override;
    bool autoResendEnabled() const override;
    int runtimeMode() const override;

    // Message types never listed in a conversation. With the legacy-edits
    // switch, edits, reactions and five room control types are listed.
    static QList<int> hiddenMessageTypes(bool legacyEdits);

    // Installs this answer and the hidden types; uninstall takes both back.
    void install(bool legacyEdits);
    static void uninstall();

    // The conversation and user halves of the search lookups.
    static KorvoDBSearch::Lookups searchLookups();

private:
    KorvoRuntimeEnvironmentSource m_source;
};

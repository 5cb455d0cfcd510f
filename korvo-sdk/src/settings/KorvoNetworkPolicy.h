#pragma once

class QObject;

// What the network policy of the signed-in network (the environment manager)
// answers for the settings. Handed in through setNetworkPolicy() of the main
// store (KorvoSettings) and of the preferences (KorvoClientSettings); while
// none is handed in, the fallback named at each function answers.
class KorvoNetworkPolicy
{
public:
    virtual ~KorvoNetworkPolicy() = default;

    // The object whose change signals announce policy changes, connected by
    // name: signalAlwaysReauthenticateChanged(),
    // signalEnableFileManagementChanged(), isTranslationAvailableChanged(bool),
    // isMetricsAvailableChanged(bool), signalMlsServiceEnabledChanged() and
    // signalMlsProtocolEnabledChanged(). Not owned; may be null. Fallback: none.
    virtual QObject *changeNotifier() const = 0;

    // Two-factor sign-in is enrolled ("enabled2FA") / confirmed ("active2FA").
    // Fallback: false.
    virtual bool enabled2FA() const = 0;
    virtual bool active2FA() const = 0;
    // Calls must use TCP. Fallback: false.
    virtual bool forceTcpCall() const = 0;
    // The MLS service and protocol switches. Fallback: false.
    virtual bool mlsServiceEnabled() const = 0;
    virtual bool mlsProtocolEnabled() const = 0;
    // Location sharing and its maps. Fallback: false.
    virtual bool locationEnabled() const = 0;
    virtual bool locationAllowMaps() const = 0;
    // The file manager is offered. Fallback: false.
    virtual bool enableFileManagement() const = 0;
    // Presence may be shown. Fallback: true.
    virtual bool presenceAllowed() const = 0;
    // Every start asks for the password again. Fallback: false.
    virtual bool alwaysReauthenticate() const = 0;
    // The policy's enableKOA. Fallback: no answer, and a KOA proxy update
    // reports its own outcome.
    virtual bool koaEnabled() const = 0;
};

#pragma once

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <functional>

namespace KorvoCore {
class KorvoMessage;
class KorvoRequestContext;
class KorvoSession;
} // namespace KorvoCore

// The interface through which the core drives the user interface. The
// application shell implements it and hands it to the facade's run(); the
// private part holds it through a guarded pointer and skips every call once
// the object is gone.
class KorvoClientSDKAbstractUI : public QObject
{
    Q_OBJECT
public:
    using ButtonCallback = std::function<void(int buttonIndex)>;

    using QObject::QObject;
    ~KorvoClientSDKAbstractUI() override;

    virtual void appUI_initUI() = 0;
    virtual void appUI_loadMainWindow(bool show) = 0;
    virtual void appUI_configureSleepHandler() = 0;
    virtual QString appUI_appDisplayName() const = 0;
    virtual QString appUI_brandedIconPath(int kind) const = 0;
    virtual QObject *appUI_analyticsManager() { return nullptr; }
    virtual bool appUI_initAnalytics() { return false; }
    virtual bool initBugTrackers() { return false; }
    virtual void appUI_showPopupMessageBox(const QString &text, const QString &title) = 0;
    virtual void appUI_hidePopupMessageBox() = 0;
    // Shows a box with the buttons; `callback` receives the chosen index.
    virtual void appUI_showMessageBox(const QString &text, const QString &title,
                                      const QStringList &buttons, ButtonCallback callback,
                                      bool forceDialog, const QJsonObject &details) = 0;
    virtual void appUI_hideNewMessageBox() = 0;
    virtual void appUI_releaseCallWindow() {}
    virtual void appUI_clearImageCache() {}
    virtual void appUI_pruneImageCache() {}
    virtual void appUI_setCrashReportClientState(const QString &key, const QString &value) = 0;
    // A desktop toast and a message notification.
    virtual void appUI_showToast(const QString &title, const QString &text, bool silent) = 0;
    virtual void appUI_pushNotification(const QString &convoId, const QString &title) = 0;
    // The session's end (logout, resets, suspensions, expiry). Each does
    // nothing unless the shell overrides it.
    virtual void appUI_logoutUser(bool isclosing, int mode, const QString &message)
    {
        Q_UNUSED(isclosing);
        Q_UNUSED(mode);
        Q_UNUSED(message);
    }
    // Hides the session-expired banner, switches the KOA proxy preferences
    // off, clears the web cache and the log files.
    virtual void appUI_resetDevice() {}
    virtual void appUI_suspendDevice(const QString &text, const QJsonObject &error)
    {
        Q_UNUSED(text);
        Q_UNUSED(error);
    }
    virtual void appUI_resetAndShowInitialScreen() {}
    virtual void appUI_setSelfUserId(const QString &userId) { Q_UNUSED(userId); }
    virtual void appUI_deleteWebCookies() {}
    virtual void appUI_sendUserPreferenceEvent() {}
    // The dashboard's server-connected state (reason when off: 1 network,
    // 2 switchboard) and its session-expired banner.
    virtual void appUI_setServerConnected(bool connected, int reason)
    {
        Q_UNUSED(connected);
        Q_UNUSED(reason);
    }
    virtual void appUI_setSessionExpiredBanner(bool shown) { Q_UNUSED(shown); }
    // Network configuration and open-access proxy: a proxy error for the
    // crash-report service (code, text, kind).
    virtual void appUI_logCrashReporterEvent(int code, const QString &text, const QString &kind)
    {
        Q_UNUSED(code);
        Q_UNUSED(text);
        Q_UNUSED(kind);
    }

    // --- Sign-in: screens, results and the session's start ---
    // Set when the sign-in began from the screens (registration or a login
    // without a database); the login then fetches the own status first.
    bool appUI_uiFlag = false;
    virtual void appUI_showLoginScreenWithOTP(bool show) { Q_UNUSED(show); }
    // Ends the screens' session; `mode` is a KorvoLoginMode::Mode.
    virtual void stopSession(int mode, const QString &message) { Q_UNUSED(mode); Q_UNUSED(message); }
    // Asks for proxy credentials; only the stored user name is handed over.
    virtual void appUI_showGetProxySettingsMessageBox(const QString &userName) { Q_UNUSED(userName); }
    // Saves a log archive for the engineers; false when none was written.
    virtual bool appUI_saveLogs(QString &archivePath) { Q_UNUSED(archivePath); return false; }
    virtual void appUI_statusUpdate() {}
    virtual void appUI_onboardingAnalyticsEvent(const QString &name, bool isNewAccount)
    {
        Q_UNUSED(name);
        Q_UNUSED(isNewAccount);
    }
    // The new-device sign-in request that waits for its code (not owned).
    virtual KorvoCore::KorvoRequestContext *appUI_atoPendingRequest() const { return nullptr; }
    virtual void appUI_atoHandleRequest(KorvoCore::KorvoRequestContext *context) { Q_UNUSED(context); }
    virtual void appUI_atoSignal() {}
    virtual void appUI_showATOEntryScreen(const QString &userId, const QString &password)
    {
        Q_UNUSED(userId);
        Q_UNUSED(password);
    }
    virtual void appUI_resetAndShowRegistrationSSOScreen(const QString &value) { Q_UNUSED(value); }
    // The session is running: the screens attach their models.
    virtual void loginUser(KorvoCore::KorvoSession *session) { Q_UNUSED(session); }
    virtual void appUI_attachContactDirectories() {}
    virtual void appUI_showDeviceSyncing(bool show, bool done)
    {
        Q_UNUSED(show);
        Q_UNUSED(done);
    }

    // --- Device linking ---
    // Existing device: the syncing screen of a push (hidden when `hide`).
    virtual void appUI_showPrimaryDeviceSyncing(bool hide) { Q_UNUSED(hide); }
    // New device: the verification code to show, or the error when the code is empty.
    virtual void appUI_deviceSyncVerifyError(const QString &code, const QString &error)
    {
        Q_UNUSED(code);
        Q_UNUSED(error);
    }
    // Existing device: the code the user must confirm before the push.
    virtual void appUI_pushDeviceSyncVerifyPrimaryDevice(const QString &code, bool supportBackup)
    {
        Q_UNUSED(code);
        Q_UNUSED(supportBackup);
    }
    // New device: shows its public key for the existing device to scan.
    virtual void appUI_addNewDeviceQRDisplay(const QString &devAuthKey, bool sso)
    {
        Q_UNUSED(devAuthKey);
        Q_UNUSED(sso);
    }
    // Existing device: a new device of the account waits for its keys.
    virtual void appUI_deviceAddRequest(bool acceptBackup, const QByteArray &newDevicePublicKey)
    {
        Q_UNUSED(acceptBackup);
        Q_UNUSED(newDevicePublicKey);
    }
    // Existing device: the switchboard's notice of a new device waiting for
    // its keys (the key is its alternative key, for the code road), or, with
    // `hideRequest` (or an empty key), the end of a request shown earlier.
    virtual void slotDeviceAddRequest(bool acceptMsgBackup, const QString &newDeviceKey, bool hideRequest)
    {
        Q_UNUSED(acceptMsgBackup);
        Q_UNUSED(newDeviceKey);
        Q_UNUSED(hideRequest);
    }
    virtual void appUI_analyticsEventWithSegmentation(const QString &event, const QJsonObject &segmentation)
    {
        Q_UNUSED(event);
        Q_UNUSED(segmentation);
    }


    // --- Services and policy: expiry changes, resend, notifications ---
    // Change a one-to-one conversation's expiry or burn-on-read time and
    // tell the peer; the conversation itself is changed there.
    virtual void slotChangeTTL(const QString &vGroupID, qint64 destructionTime)
    {
        Q_UNUSED(vGroupID);
        Q_UNUSED(destructionTime);
    }
    virtual void slotChangeBOR(const QString &vGroupID, qint64 selectedBOR)
    {
        Q_UNUSED(vGroupID);
        Q_UNUSED(selectedBOR);
    }
    // The dashboard's server-connected state as last set, and its error.
    virtual bool appUI_isServerConnected() const { return true; }
    virtual void slotShowServerConnectionError() {}
    // The newer message box: no details and never forced to a dialog.
    virtual void appUI_showNewMessageBox(const QString &text, const QString &title, const QStringList &buttons,
                                         ButtonCallback callback)
    {
        appUI_showMessageBox(text, title, buttons, std::move(callback), false, QJsonObject());
    }
    // The unread total the screens show, after taking the message (null for
    // a refresh); the conversation's list title; whether the main window is
    // active; whether a call runs (notifications are then silent).
    virtual int appUI_convoCountTotal(bool notify, KorvoCore::KorvoMessage *message)
    {
        Q_UNUSED(notify);
        Q_UNUSED(message);
        return 0;
    }
    virtual QString appUI_convoItemText(const QString &vGroupID) const { return vGroupID; }
    virtual bool appUI_isMainWindowActive() const { return false; }
    virtual bool appUI_isCallInProgress() const { return false; }
    // The unread badge over the taskbar button; a null image removes it.
    virtual void appUI_setUnreadBadge(const QImage &badge, int count)
    {
        Q_UNUSED(badge);
        Q_UNUSED(count);
    }
    // The toast of a conversation's message; by default the message
    // notification, which names the conversation only.
    virtual void appUI_showMessageToast(const QString &convoId, const QString &title, const QString &text,
                                        bool silent)
    {
        Q_UNUSED(text);
        Q_UNUSED(silent);
        appUI_pushNotification(convoId, title);
    }
    // Set by the screens to hold back the generic "new message" toast.
    bool appUI_suppressGenericToast = false;
    // Opens a conversation, as a click on its notification does.
    virtual void appUI_activateConvo(const QString &vGroupID) { Q_UNUSED(vGroupID); }
    // The diagnostics window (never in production).
    virtual void appUI_clearMonitorWindow() {}
    virtual void appUI_showMonitorWindow() {}

public slots:
    virtual void slotRaise() {}
    virtual void slotRaiseMainWindowOnStart() {}
    virtual void slotPresenceState(int presence) { Q_UNUSED(presence); }
    virtual void slotSetProxySettings(const QString &user, const QString &password)
    {
        Q_UNUSED(user);
        Q_UNUSED(password);
    }
    virtual void slotRefreshNetworkInfo() {}
};

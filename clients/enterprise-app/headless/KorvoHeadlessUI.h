#pragma once

#include "runtime/KorvoClientSDKAbstractUI.h"

#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoOutbox.h"

#include <QJsonObject>
#include <QTextStream>

namespace KorvoCore {
class KorvoMsgSubscriber;
class KorvoOneToOneMgr;
}

// The user interface without windows (offscreen): every message box is
// logged and answered at once with its first button, and toasts, message
// notifications and state changes are written to standard output as events
// of the line protocol.
class KorvoHeadlessUI : public KorvoClientSDKAbstractUI
{
    Q_OBJECT
public:
    explicit KorvoHeadlessUI(QTextStream *events, QObject *parent = nullptr);

    void appUI_initUI() override;
    void appUI_loadMainWindow(bool show) override;
    void appUI_configureSleepHandler() override;
    QString appUI_appDisplayName() const override;
    QString appUI_brandedIconPath(int kind) const override;
    void appUI_showPopupMessageBox(const QString &text, const QString &title) override;
    void appUI_hidePopupMessageBox() override;
    void appUI_showMessageBox(const QString &text, const QString &title, const QStringList &buttons,
                              ButtonCallback callback, bool forceDialog,
                              const QJsonObject &details) override;
    void appUI_hideNewMessageBox() override;
    void appUI_setCrashReportClientState(const QString &key, const QString &value) override;
    void appUI_showToast(const QString &title, const QString &text, bool silent) override;
    void appUI_pushNotification(const QString &convoId, const QString &title) override;
    // Sign-in screens: each request of the core is one event line.
    void appUI_resetAndShowInitialScreen() override;
    void appUI_showLoginScreenWithOTP(bool show) override;
    void stopSession(int mode, const QString &message) override;
    // "logout <closing 0/1> <mode>" once per logout that reaches the UI.
    void appUI_logoutUser(bool isclosing, int mode, const QString &message) override;

    // Device linking. New device: "device-add <key> <sso 0|1>" shows the
    // key to scan and starts waiting for the existing device;
    // "device-verify-code <code>" or "device-verify-error <Base64 text>" on
    // the code road; "device-syncing <hide 0|1> <abort shown 0|1>".
    // Existing device: "device-add-request <backup 0|1> <key>" (a new device
    // announced at login), "device-confirm? <last 46 characters> <backup
    // 0|1>" (the code to compare before the push), "device-push-syncing
    // <hide 0|1>". Root keys and backups never appear.
    void appUI_showDeviceSyncing(bool hide, bool showAbortSync) override;
    void appUI_showPrimaryDeviceSyncing(bool hide) override;
    void appUI_deviceSyncVerifyError(const QString &code, const QString &error) override;
    void appUI_pushDeviceSyncVerifyPrimaryDevice(const QString &code, bool supportBackup) override;
    void appUI_addNewDeviceQRDisplay(const QString &devAuthKey, bool sso) override;
    void appUI_deviceAddRequest(bool acceptBackup, const QByteArray &newDevicePublicKey) override;
    void slotDeviceAddRequest(bool acceptMsgBackup, const QString &newDeviceKey, bool hideRequest) override;
    // The user's six characters of the new device's code: on a match the
    // keys (and the backup when allowed) are pushed; three misses forget the
    // code. Answers "device-confirm ok" or "device-confirm-failed <tries
    // left>".
    void confirmDeviceCode(const QString &firstSix);
    // Whether a new device waits for its keys or skips the linking at once.
    void setWaitForDeviceLink(bool wait) { m_waitForDeviceLink = wait; }

    // Writes one event line: "EVENT " followed by the words.
    void event(const QStringList &words);

    // Reports a message manager's outgoing messages as "sent <sub-type> <tag>"
    // or "send-failed <sub-type> <tag>" ("-" for no tag) and its errors as
    // "error <errorCode>"; completions arrive queued, errors as emitted.
    void watchMessages(KorvoCore::KorvoMsgSubscriber *manager);
    // Reports the outcome of "open <name>": "opened <conversation id>" once
    // the direct message exists, "open-failed <name> <code>" when the server
    // refused it. A name without a local user is reported by the protocol
    // itself when the creation does not start.
    void watchOneToOne(KorvoCore::KorvoOneToOneMgr *manager);

private slots:
    void outboxSendComplete(KorvoCore::KorvoOutbox *outbox, KorvoCore::KorvoSendContext::SendMsgSubType msgSubType,
                            bool isSuccess, const QString &errorString, const QString &userDataTag);
    void messageError(const QString &errorMsg, const QString &detail, const QJsonObject &errorInfo);
    void oneToOneCreated(const QString &vGroupID);
    void oneToOneFailed(qint32 errorCode, const QString &user, const QJsonObject &errorInfo);
    void registrationResult(const QJsonObject &result);

private:
    QTextStream *m_events;
    QString m_confirmCode; // the code the existing device waits to have confirmed
    bool m_confirmBackup = false;
    int m_confirmTriesLeft = 0;
    bool m_waitForDeviceLink = false;
};

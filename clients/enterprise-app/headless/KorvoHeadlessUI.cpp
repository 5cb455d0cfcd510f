#include "headless/KorvoHeadlessUI.h"

#include "messageservice/KorvoEditMgr.h"
#include "messageservice/KorvoMsgSubscriber.h"
#include "messageservice/KorvoOneToOneMgr.h"
#include "messaging/KorvoOutbox.h"
#include "runtime/KorvoClientSdk.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoDeviceSyncFlow.h"
#include "runtime/KorvoRuntime.h"

#include <QCoreApplication>
#include <QDebug>

KorvoHeadlessUI::KorvoHeadlessUI(QTextStream *events, QObject *parent)
    : KorvoClientSDKAbstractUI(parent), m_events(events)
{
}

void KorvoHeadlessUI::event(const QStringList &words)
{
    *m_events << "EVENT " << words.join(QLatin1Char(' ')) << '\n';
    m_events->flush();
}

void KorvoHeadlessUI::appUI_initUI()
{
    // The runtime exists by now; its edit manager completes text sends.
    if (KorvoCore::KorvoEditMgr *edits = KorvoCore::KorvoRuntime::editMgr())
        watchMessages(edits);
    if (KorvoCore::KorvoOneToOneMgr *directs = KorvoCore::KorvoRuntime::oneToOneMgr())
        watchOneToOne(directs);
    if (KorvoClientSdkPrivate *p = KorvoClientSdkPrivate::instance())
        connect(p, &KorvoClientSdkPrivate::processRegistrationResult, this, &KorvoHeadlessUI::registrationResult,
                Qt::UniqueConnection);
}

void KorvoHeadlessUI::registrationResult(const QJsonObject &result)
{
    if (result.value(QStringLiteral("success")).toBool())
        event({QStringLiteral("registration"), QStringLiteral("ok")});
    else
        event({QStringLiteral("registration"), QStringLiteral("failed"),
               result.value(QStringLiteral("errorType")).toString(QStringLiteral("-"))});
}

void KorvoHeadlessUI::appUI_resetAndShowInitialScreen()
{
    event({QStringLiteral("initial-screen")});
}

void KorvoHeadlessUI::appUI_showLoginScreenWithOTP(bool show)
{
    if (show)
        event({QStringLiteral("otp-screen")});
}

void KorvoHeadlessUI::stopSession(int mode, const QString &)
{
    event({QStringLiteral("stop-session"), QString::number(mode)});
}

void KorvoHeadlessUI::appUI_logoutUser(bool isclosing, int mode, const QString &)
{
    event({QStringLiteral("logout"), QString::number(isclosing ? 1 : 0), QString::number(mode)});
}

void KorvoHeadlessUI::appUI_loadMainWindow(bool) {}

void KorvoHeadlessUI::appUI_configureSleepHandler()
{
    // There is no main window; the application object takes the host's
    // power announcements instead.
    if (KorvoClientSdk *sdk = KorvoClientSdk::instance()) {
        if (KorvoClientSdkPrivate *p = sdk->privateImpl())
            p->setSleepHandlerWindow(QCoreApplication::instance());
    }
}

QString KorvoHeadlessUI::appUI_appDisplayName() const
{
    return QCoreApplication::applicationName();
}

QString KorvoHeadlessUI::appUI_brandedIconPath(int) const
{
    return QString();
}

void KorvoHeadlessUI::appUI_showPopupMessageBox(const QString &, const QString &title)
{
    qInfo().noquote() << "HEADLESS UI: popup" << title;
}

void KorvoHeadlessUI::appUI_hidePopupMessageBox() {}

void KorvoHeadlessUI::appUI_showMessageBox(const QString &text, const QString &title,
                                           const QStringList &buttons, ButtonCallback callback, bool,
                                           const QJsonObject &)
{
    // Texts of boxes are the program's own; they never carry message text.
    qInfo().noquote() << "HEADLESS UI: message box" << (title.isEmpty() ? text : title)
                      << (buttons.isEmpty() ? QStringLiteral("(no buttons)")
                                            : QStringLiteral("answered: ") + buttons.first());
    event({QStringLiteral("messagebox"), title.isEmpty() ? text : title});
    if (callback && !buttons.isEmpty())
        callback(0);
}

void KorvoHeadlessUI::appUI_hideNewMessageBox()
{
    event({QStringLiteral("messagebox-hidden")});
}

void KorvoHeadlessUI::appUI_setCrashReportClientState(const QString &key, const QString &value)
{
    if (key == QLatin1String("client.state"))
        event({QStringLiteral("state"), value});
}

void KorvoHeadlessUI::appUI_showToast(const QString &title, const QString &, bool)
{
    event({QStringLiteral("toast"), title});
}

void KorvoHeadlessUI::appUI_pushNotification(const QString &convoId, const QString &)
{
    event({QStringLiteral("notification"), convoId});
}

void KorvoHeadlessUI::watchMessages(KorvoCore::KorvoMsgSubscriber *manager)
{
    connect(manager, &KorvoCore::KorvoMsgSubscriber::signalOutboxSendComplete, this,
            &KorvoHeadlessUI::outboxSendComplete, Qt::QueuedConnection);
    connect(manager, &KorvoCore::KorvoMsgSubscriber::signalError, this, &KorvoHeadlessUI::messageError);
}

void KorvoHeadlessUI::outboxSendComplete(KorvoCore::KorvoOutbox *, KorvoCore::KorvoSendContext::SendMsgSubType msgSubType,
                                         bool isSuccess, const QString &, const QString &userDataTag)
{
    event({isSuccess ? QStringLiteral("sent") : QStringLiteral("send-failed"), QString::number(int(msgSubType)),
           userDataTag.isEmpty() ? QStringLiteral("-") : userDataTag});
}

void KorvoHeadlessUI::messageError(const QString &, const QString &, const QJsonObject &errorInfo)
{
    event({QStringLiteral("error"), errorInfo.value(QStringLiteral("errorCode")).toString()});
}

void KorvoHeadlessUI::watchOneToOne(KorvoCore::KorvoOneToOneMgr *manager)
{
    connect(manager, &KorvoCore::KorvoOneToOneMgr::oneToOneCreated, this, &KorvoHeadlessUI::oneToOneCreated);
    connect(manager, &KorvoCore::KorvoMsgSubscriber::signalCreationFailure, this, &KorvoHeadlessUI::oneToOneFailed);
    connect(manager, &KorvoCore::KorvoMsgSubscriber::signalError, this, &KorvoHeadlessUI::messageError);
}

void KorvoHeadlessUI::oneToOneCreated(const QString &vGroupID)
{
    event({QStringLiteral("opened"), vGroupID});
}

void KorvoHeadlessUI::oneToOneFailed(qint32 errorCode, const QString &user, const QJsonObject &)
{
    // No local user: the creation never started and "open" said so.
    if (errorCode == KorvoCore::KorvoOneToOneMgr::UserNotFound)
        return;
    event({QStringLiteral("open-failed"), user.isEmpty() ? QStringLiteral("-") : user, QString::number(errorCode)});
}

namespace {

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

KorvoDeviceSyncFlow *deviceSyncFlow()
{
    KorvoClientSdkPrivate *p = KorvoClientSdkPrivate::instance();
    return p ? p->deviceSyncFlow() : nullptr;
}

} // namespace

void KorvoHeadlessUI::appUI_showDeviceSyncing(bool hide, bool showAbortSync)
{
    event({QStringLiteral("device-syncing"), flag(hide), flag(showAbortSync)});
}

void KorvoHeadlessUI::appUI_showPrimaryDeviceSyncing(bool hide)
{
    event({QStringLiteral("device-push-syncing"), flag(hide)});
}

void KorvoHeadlessUI::appUI_deviceSyncVerifyError(const QString &code, const QString &error)
{
    if (code.isEmpty())
        event({QStringLiteral("device-verify-error"), QString::fromLatin1(error.toUtf8().toBase64())});
    else
        event({QStringLiteral("device-verify-code"), code});
}

void KorvoHeadlessUI::appUI_pushDeviceSyncVerifyPrimaryDevice(const QString &code, bool supportBackup)
{
    m_confirmCode = code;
    m_confirmBackup = supportBackup;
    m_confirmTriesLeft = 3;
    // The existing device shows the end of the code; the user types its start.
    event({QStringLiteral("device-confirm?"), code.right(46), flag(supportBackup)});
}

void KorvoHeadlessUI::confirmDeviceCode(const QString &firstSix)
{
    if (m_confirmCode.isEmpty() || m_confirmTriesLeft <= 0) {
        event({QStringLiteral("device-confirm-failed"), QStringLiteral("0")});
        return;
    }
    const QString typed = firstSix.trimmed().toUpper();
    if (typed.size() == 6 && typed + m_confirmCode.mid(6) == m_confirmCode) {
        const bool backup = m_confirmBackup;
        m_confirmCode.clear();
        m_confirmTriesLeft = 0;
        event({QStringLiteral("device-confirm"), QStringLiteral("ok")});
        if (KorvoDeviceSyncFlow *flow = deviceSyncFlow())
            flow->slotPushDeviceInfo(backup);
        return;
    }
    if (--m_confirmTriesLeft == 0)
        m_confirmCode.clear();
    event({QStringLiteral("device-confirm-failed"), QString::number(m_confirmTriesLeft)});
}

void KorvoHeadlessUI::appUI_addNewDeviceQRDisplay(const QString &devAuthKey, bool sso)
{
    event({QStringLiteral("device-add"), devAuthKey, flag(sso)});
    KorvoDeviceSyncFlow *flow = deviceSyncFlow();
    if (!flow)
        return;
    if (m_waitForDeviceLink) {
        // Shown: the new device now waits for the existing one.
        QMetaObject::invokeMethod(flow, &KorvoDeviceSyncFlow::slotRequestDeviceInfo, Qt::QueuedConnection);
        return;
    }
    // Nobody is there to link this device: the screen is closed at once.
    event({QStringLiteral("device-link-skipped")});
    QMetaObject::invokeMethod(flow, &KorvoDeviceSyncFlow::signalDeviceSyncExit, Qt::QueuedConnection);
}

void KorvoHeadlessUI::appUI_deviceAddRequest(bool acceptBackup, const QByteArray &newDevicePublicKey)
{
    event({QStringLiteral("device-add-request"), flag(acceptBackup),
           newDevicePublicKey.isEmpty() ? QStringLiteral("-") : QString::fromUtf8(newDevicePublicKey)});
}

void KorvoHeadlessUI::slotDeviceAddRequest(bool acceptMsgBackup, const QString &newDeviceKey, bool hideRequest)
{
    // A hidden request or an empty key only closes a request; nothing is shown to close.
    if (hideRequest || newDeviceKey.isEmpty())
        return;
    event({QStringLiteral("device-add-request"), flag(acceptMsgBackup), newDeviceKey});
}

#include "runtime/KorvoDeviceSyncFlow.h"

#include "crypto/Base32.h"
#include "crypto/CryptoOwned.h"
#include "dbservice/KorvoDatabaseBackupContext.h"
#include "messaging/KorvoUser.h"
#include "onboarding/KorvoDeviceAuthContext.h"
#include "onboarding/KorvoPushDeviceSyncVerifyContext.h"
#include "onboarding/KorvoPushNewDeviceContext.h"
#include "onboarding/KorvoRequestNewDeviceContext.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoKeyStorageWiring.h"
#include "runtime/KorvoRuntime.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoEdition.h"
#include "settings/KorvoSettings.h"
#include "telemetry/BackupMetricsReport.h"
#include "telemetry/KorvoClientMetricsMgr.h"
#include "userrequests/KorvoUserValidationBase.h"

#include "DeviceBackup.pb.h"
#include "DeviceToDevice.pb.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

using KorvoCore::DeviceSyncStats;
using KorvoCore::KorvoDatabaseBackupContext;
using KorvoCore::KorvoDeviceAuthContext;
using KorvoCore::KorvoPushDeviceSyncVerifyContext;
using KorvoCore::KorvoPushNewDeviceContext;
using KorvoCore::KorvoRequestContext;
using KorvoCore::KorvoRequestNewDeviceContext;

namespace {

const char *const kSyncTitle = QT_TRANSLATE_NOOP("KorvoDeviceSyncFlow", "Device Synchronization Error");
const char *const kCodeTitle =
    QT_TRANSLATE_NOOP("KorvoDeviceSyncFlow", "Device Synchronization Error (Manual Code Entry)");
const char *const kAddTitle = QT_TRANSLATE_NOOP("KorvoDeviceSyncFlow", "ADD DEVICE ERROR");

QString tr(const char *text)
{
    return QCoreApplication::translate("KorvoDeviceSyncFlow", text);
}

bool contextFailed(const KorvoRequestContext *context)
{
    return context->apiStatus != 0 || context->result < 0;
}

int contextStatus(const KorvoRequestContext *context)
{
    if (context->apiStatus != 0)
        return context->apiStatus;
    return context->result < 0 ? context->result : 0;
}

void destroyAuthObject(KorvoDeviceAuthContext *&auth)
{
    if (!auth)
        return;
    auth->destroy();
    delete auth;
    auth = nullptr;
}

} // namespace

KorvoDeviceSyncFlow::KorvoDeviceSyncFlow(KorvoClientSdkPrivate *owner, KorvoClientSDKAbstractUI *ui, QObject *parent)
    : QObject(parent)
    , m_owner(owner)
    , m_ui(ui)
{
    m_services.session = [] { return KorvoCore::KorvoSessionState::activeSession(); };
    m_services.selfUserId = [] {
        const KorvoCore::KorvoUserSession *users = KorvoCore::KorvoUserValidationBase::userSession();
        KorvoCore::KorvoUser *self = users ? KorvoCore::KorvoUser::selfUser(users) : nullptr;
        return self ? self->userId() : QString();
    };
    m_services.ssoAccount = [] { return KorvoSettings::hasSsoNetworkId(KorvoSettings::instance()); };
    m_services.submitRequest = [](KorvoRequestContext *context) {
        return KorvoCore::KorvoRuntime::submitRequest(context, false, 0);
    };
    m_services.databaseRequest = [](KorvoRequestContext *context) {
        return KorvoCore::KorvoRuntime::databaseRequest(context, false);
    };
    m_services.switchboardDown = [] { KorvoCore::KorvoRuntime::switchboardLogout(1); };
    m_services.resumeServices = [owner] {
        if (owner)
            owner->resumeOnlineServices();
    };
    m_services.backupMetrics = [owner](const BackupMetricsReport &report) {
        KorvoKeyStorageWiring *wiring = owner ? owner->keyStorageWiring() : nullptr;
        if (KorvoClientMetricsMgr *metrics = wiring ? wiring->metricsMgr() : nullptr)
            metrics->sendDeviceSyncBackupEvent(report);
    };
}

KorvoDeviceSyncFlow::~KorvoDeviceSyncFlow()
{
    destroyAuth();
    delete m_pendingContext;
}

void KorvoDeviceSyncFlow::setServices(const Services &services)
{
    m_services = services;
}

void KorvoDeviceSyncFlow::connectQml(QObject *window)
{
    if (!window) {
        qCritical() << "QML: Could not retrieve valid configured application engine.";
        return;
    }
    connect(window, SIGNAL(sigPushDeviceQRScan(QString, bool)), this, SLOT(slotPushDeviceQRScan(QString, bool)));
    connect(window, SIGNAL(sigPushDeviceVerify(QString, bool)), this, SLOT(slotPushDeviceVerify(QString, bool)));
    connect(window, SIGNAL(sigRequestDeviceInfo()), this, SLOT(slotRequestDeviceInfo()));
    connect(window, SIGNAL(sigPushDeviceInfo(bool)), this, SLOT(slotPushDeviceInfo(bool)));
    connect(window, SIGNAL(sigDeviceSyncExit()), this, SIGNAL(signalDeviceSyncExit()));
    connect(window, SIGNAL(sigDeviceSyncAbort(bool)), this, SIGNAL(signalDeviceSyncAbort(bool)));
}

void KorvoDeviceSyncFlow::startDeviceSync(const QString &userName, quint64 transactionId, bool sso)
{
    m_userName = userName;
    m_transactionId = transactionId;
    m_sso = sso;
    analytics(QStringLiteral("DeviceSync:Initiated"), QJsonObject{{QStringLiteral("syncType"), syncType()}});
}

void KorvoDeviceSyncFlow::prepareDeviceAuth(bool announce)
{
    KorvoCore::KorvoSession *session = m_services.session ? m_services.session() : nullptr;
    if (m_primaryAuth)
        m_primaryAuth->init(QByteArray());
    else
        m_primaryAuth = new KorvoDeviceAuthContext(KorvoDeviceAuthContext::Primary, session, m_userName, QByteArray());
    if (m_alternativeAuth)
        m_alternativeAuth->init(QByteArray());
    else
        m_alternativeAuth =
            new KorvoDeviceAuthContext(KorvoDeviceAuthContext::Alternative, session, m_userName, QByteArray());
    if (announce)
        emit signalDeviceAdd(QString::fromLatin1(m_primaryAuth->publicKeyText()), m_sso);
}

void KorvoDeviceSyncFlow::reset()
{
    m_userName.clear();
    m_transactionId = 0;
    destroyAuth();
    clearPendingContext();
}

const DeviceBackup *KorvoDeviceSyncFlow::pendingBackup() const
{
    return m_pendingContext && m_pendingContext->hasBackup ? m_pendingContext->backupRecord() : nullptr;
}

void KorvoDeviceSyncFlow::reportSyncCompleted()
{
    const DeviceBackup *backup = pendingBackup();
    const qint64 duration = m_syncTimer.isValid() ? m_syncTimer.elapsed() : -1;
    const qint64 size = backup ? qint64(backup->ByteSizeLong()) : 0;
    analytics(QStringLiteral("DeviceSync:Completed"),
              QJsonObject{{QStringLiteral("syncType"), syncType()},
                          {QStringLiteral("durationMs"), QString::number(duration)},
                          {QStringLiteral("payloadSizeBytes"), QString::number(size)}});
}

void KorvoDeviceSyncFlow::reportSyncFailure(int errorCode, const QString &errorDomain)
{
    analytics(QStringLiteral("DeviceSync:Failed"), QJsonObject{{QStringLiteral("syncType"), syncType()},
                                                               {QStringLiteral("errorCode"), QString::number(errorCode)},
                                                               {QStringLiteral("errorDomain"), errorDomain}});
}

void KorvoDeviceSyncFlow::analytics(const QString &event, const QJsonObject &segmentation)
{
    if (m_ui)
        m_ui->appUI_analyticsEventWithSegmentation(event, segmentation);
}

void KorvoDeviceSyncFlow::showError(const QString &code, const QString &message, const QString &title,
                                    const QJsonObject &extra)
{
    QJsonObject details = extra;
    details.insert(QStringLiteral("errorCode"), code);
    qCritical().noquote() << "DEVICE SYNC FLOW: " + message;
    if (m_ui)
        m_ui->appUI_showMessageBox(message, tr(title.toUtf8().constData()), {}, {}, false, details);
}

void KorvoDeviceSyncFlow::destroyAuth()
{
    destroyAuthObject(m_primaryAuth);
    destroyAuthObject(m_alternativeAuth);
}

void KorvoDeviceSyncFlow::clearPendingContext()
{
    if (m_pendingContext)
        m_pendingContext->deleteLater();
    m_pendingContext = nullptr;
}

// ---------------------------------------------------------------------------
// New device

void KorvoDeviceSyncFlow::slotRequestDeviceInfo()
{
    const char *missing = !m_primaryAuth ? "INVALID_PRIMARY_DEVICE_AUTH_CONTEXT"
        : !m_alternativeAuth             ? "INVALID_ALTERNATIVE_DEVICE_AUTH_CONTEXT"
                                         : nullptr;
    if (missing) {
        const QString message = !m_primaryAuth
            ? tr("Device Authorization Failure, Error - invalid primary device auth context.")
            : tr("Device Authorization Failure, Error - invalid alternative device auth context.");
        showError(QLatin1String(missing), message, QLatin1String(kSyncTitle),
                  {{QStringLiteral("errorMsg"), message}, {QStringLiteral("errorTitle"), QLatin1String(kSyncTitle)}});
        return;
    }
    // A context still waiting from an earlier attempt closes without a word.
    emit signalDeviceSyncAbort(true);
    clearPendingContext();
    if (!m_ui)
        return;
    auto *context = new KorvoRequestNewDeviceContext(m_userName, m_transactionId, versionString(false),
                                                     m_primaryAuth, m_alternativeAuth);
    connect(context, &KorvoRequestNewDeviceContext::signalRequestCompleted, this,
            &KorvoDeviceSyncFlow::newDeviceInfoReceived, Qt::QueuedConnection);
    connect(context, &KorvoRequestNewDeviceContext::signalPushDeviceSyncVerify, this,
            [this](const QString &code, const QString &error) {
                if (m_ui)
                    m_ui->appUI_deviceSyncVerifyError(code, error);
            },
            Qt::QueuedConnection);
    connect(context, &KorvoRequestNewDeviceContext::signalDeviceSyncStarted, this,
            [this] {
                if (m_ui)
                    m_ui->appUI_showDeviceSyncing(false, true);
            },
            Qt::QueuedConnection);
    connect(context, &KorvoRequestNewDeviceContext::signalAbortAcknowledged, this,
            [this] {
                if (m_ui)
                    m_ui->appUI_showDeviceSyncing(true, true);
                prepareDeviceAuth(true);
            },
            Qt::QueuedConnection);
    connect(this, &KorvoDeviceSyncFlow::signalDeviceSyncAbort, context,
            &KorvoRequestNewDeviceContext::slotAbortSession, Qt::QueuedConnection);
    connect(this, &KorvoDeviceSyncFlow::signalDeviceSyncExit, context, [context] { context->slotAbortSession(true); },
            Qt::QueuedConnection);
    if (!m_services.submitRequest(context)) {
        qCritical() << "DEVICE SYNC FLOW: the new-device request could not be submitted";
        delete context;
    }
}

void KorvoDeviceSyncFlow::newDeviceInfoReceived(KorvoRequestNewDeviceContext *context)
{
    disconnect(this, &KorvoDeviceSyncFlow::signalDeviceSyncAbort, context,
               &KorvoRequestNewDeviceContext::slotAbortSession);
    disconnect(this, &KorvoDeviceSyncFlow::signalDeviceSyncExit, context, nullptr);
    if (contextFailed(context)) {
        const QString message =
            tr("Unable to retrieve device information. Please try again. Error = %1").arg(context->errorText);
        showError(QStringLiteral("UNABLE_TO_RETRIEVE_DEVICE_INFO"), message, QLatin1String(kAddTitle),
                  {{QStringLiteral("errorMsg"), message}, {QStringLiteral("errorTitle"), QLatin1String(kAddTitle)}});
        reportSyncFailure(contextStatus(context), QStringLiteral("device_info_request"));
        context->deleteLater();
        return;
    }
    if (m_ui)
        m_ui->appUI_showDeviceSyncing(false, false);
    root_keys *rootKeys = context->takeRootKeys();
    if (!m_sso || rootKeys) {
        if (context->hasBackup) {
            clearPendingContext();
            m_pendingContext = context;
            m_restoreStats = context->restoreStats;
        } else {
            context->deleteLater();
        }
        if (m_sso) {
            emit signalDeviceContinueRegistration(rootKeys);
        } else {
            // A password account opens its own keys with the password.
            CryptoOwned::RootKeys unused(rootKeys);
            emit signalDeviceSyncExit();
        }
        return;
    }
    if (m_ui)
        m_ui->appUI_showDeviceSyncing(true, true);
    KorvoDeviceAuthContext *tried = context->usedAlternative ? m_alternativeAuth : m_primaryAuth;
    const QString status = tried ? KorvoDeviceAuthContext::statusText(tried->status) : QString();
    const QString message = tr("Unable to decode device information. Please try again. Error = %1").arg(status);
    showError(QStringLiteral("UNABLE_TO_DECODE_DEVICE_INFO"), message, QLatin1String(kAddTitle),
              {{QStringLiteral("errorMsg"), message}, {QStringLiteral("errorTitle"), QLatin1String(kAddTitle)}});
    reportSyncFailure(contextStatus(context), QStringLiteral("root_key_decode"));
    prepareDeviceAuth(true);
    context->deleteLater();
}

// ---------------------------------------------------------------------------
// Existing device

bool KorvoDeviceSyncFlow::prepareExistingDevice(QString *userId, const char *identityCode,
                                                const char *identityMessage, const char *identityTitle)
{
    destroyAuth();
    // A password account's new device opens its keys with the password; the
    // root keys travel only for a single-sign-on account.
    m_sso = m_services.ssoAccount ? m_services.ssoAccount() : true;
    *userId = m_services.selfUserId ? m_services.selfUserId() : QString();
    if (!userId->isEmpty())
        return true;
    showError(QLatin1String(identityCode), tr(identityMessage), QLatin1String(identityTitle));
    return false;
}

void KorvoDeviceSyncFlow::slotPushDeviceQRScan(const QString &pubKeyBytes, bool supportBackup)
{
    if (!m_ui)
        return;
    QString userId;
    if (!prepareExistingDevice(&userId, "COULD_NOT_RETRIEVE_IDENTITY_QR",
                               QT_TRANSLATE_NOOP("KorvoDeviceSyncFlow",
                                                 "Device Authorization Failure, Error - could not retrieve identity."),
                               QT_TRANSLATE_NOOP("KorvoDeviceSyncFlow", "Device Synchronization Error (QR Code & Scan)")))
        return;
    const QByteArray peerKey = base32Decode(pubKeyBytes.toUtf8());
    m_primaryAuth = new KorvoDeviceAuthContext(KorvoDeviceAuthContext::Primary, m_services.session(), userId, peerKey);
    int authStatus = m_primaryAuth->status;
    // A text that is not base-32 at all is no key either.
    if (authStatus == 0 && peerKey.isEmpty() && !pubKeyBytes.isEmpty())
        authStatus = KorvoDeviceAuthContext::InvalidQrPubkey;
    if (authStatus == 0) {
        slotPushDeviceInfo(supportBackup);
        return;
    }
    const QString status = KorvoDeviceAuthContext::statusText(authStatus);
    showError(QStringLiteral("DEVICE_AUTHORIZATION_FAILURE"), tr("Device Authorization Failure, Error - %1").arg(status),
              QLatin1String(kSyncTitle), {{QStringLiteral("authStatus"), status}});
}

void KorvoDeviceSyncFlow::slotPushDeviceVerify(const QString &newDeviceKey, bool supportBackup)
{
    if (!m_ui)
        return;
    QString userId;
    if (!prepareExistingDevice(&userId, "COULD_NOT_RETRIEVE_IDENTITY_CODE",
                               QT_TRANSLATE_NOOP("KorvoDeviceSyncFlow", "Device Authorization Identity Failure, "
                                                                        "Error = Could not retrieve identity."),
                               kCodeTitle))
        return;
    KorvoCore::KorvoSession *session = m_services.session();
    m_primaryAuth = new KorvoDeviceAuthContext(KorvoDeviceAuthContext::Alternative, session, userId,
                                               base32Decode(newDeviceKey.toUtf8()));
    if (m_primaryAuth->status != 0) {
        const QString status = KorvoDeviceAuthContext::statusText(m_primaryAuth->status);
        showError(QStringLiteral("DEVICE_AUTHORIZATION_CREATION_FAILURE_PRIMARY"),
                  tr("Device Authorization Creation Failure (PRIMARY), Error - %1").arg(status), QLatin1String(kCodeTitle),
                  {{QStringLiteral("authStatus"), status}});
        return;
    }
    m_alternativeAuth = new KorvoDeviceAuthContext(KorvoDeviceAuthContext::Alternative, session, userId, QByteArray());
    if (m_alternativeAuth->status != 0) {
        const QString status = KorvoDeviceAuthContext::statusText(m_alternativeAuth->status);
        showError(QStringLiteral("DEVICE_AUTHORIZATION_CREATION_FAILURE_ALTERNATE"),
                  tr("Device Authorization Creation Failure (ALTERNATE), Error - %1").arg(status),
                  QLatin1String(kCodeTitle), {{QStringLiteral("authStatus"), status}});
        return;
    }
    auto *context = new KorvoPushDeviceSyncVerifyContext(session, m_alternativeAuth->publicKeyText());
    connect(context, &KorvoPushDeviceSyncVerifyContext::signalRequestCompleted, this,
            [this, newDeviceKey, supportBackup](KorvoPushDeviceSyncVerifyContext *done) {
                verifySent(done, newDeviceKey, supportBackup);
            },
            Qt::QueuedConnection);
    if (!m_services.submitRequest(context)) {
        context->errorText = QStringLiteral("not submitted");
        context->apiStatus = -1;
        verifySent(context, newDeviceKey, supportBackup);
    }
}

void KorvoDeviceSyncFlow::verifySent(KorvoPushDeviceSyncVerifyContext *context, const QString &newDeviceKey,
                                     bool supportBackup)
{
    context->deleteLater();
    if (!context->succeeded()) {
        showError(QStringLiteral("DEVICE_AUTHORIZATION_VERIFY_FAILURE"),
                  tr("Device Authorization Verify Failure. Please try again. Error = %1").arg(context->errorText),
                  QLatin1String(kCodeTitle), {{QStringLiteral("responseError"), context->errorText}});
        return;
    }
    if (!m_alternativeAuth)
        return;
    QString code;
    const int status = m_alternativeAuth->fingerprint(base32Decode(newDeviceKey.toUtf8()), &code);
    if (status != 0) {
        const QString text = KorvoDeviceAuthContext::statusText(status);
        showError(QStringLiteral("DEVICE_AUTHORIZATION_FINGERPRINT_FAILURE"),
                  tr("Device Authorization Fingerprint Failure. Please try again. Error = %1").arg(text),
                  QLatin1String(kCodeTitle), {{QStringLiteral("fingerPrintStatus"), text}});
        return;
    }
    qInfo().noquote() << "DEVICE SYNC FLOW: Device Sync HandShake Completed, Verififcation Key = <redacted>";
    if (m_ui)
        m_ui->appUI_pushDeviceSyncVerifyPrimaryDevice(code, supportBackup);
}

void KorvoDeviceSyncFlow::slotPushDeviceInfo(bool supportBackup)
{
    if (!m_primaryAuth) {
        showError(QStringLiteral("INVALID_DEVICE_AUTH_CONTENT"),
                  tr("Device Authorization Failure, Error - invalid device auth context."), QLatin1String(kSyncTitle));
        return;
    }
    if (!m_ui)
        return;
    if (supportBackup)
        m_ui->appUI_showPrimaryDeviceSyncing(false);
    auto message = std::make_unique<DeviceToDevice>();
    if (m_sso) {
        m_primaryAuth->encryptRootKeys();
        if (m_primaryAuth->status != 0) {
            m_ui->appUI_showPrimaryDeviceSyncing(true);
            const QString status = KorvoDeviceAuthContext::statusText(m_primaryAuth->status);
            showError(QStringLiteral("DEVICE_AUTHORIZATION_FAILURE"),
                      tr("Device Authorization Failure, Error - %1").arg(status), QLatin1String(kSyncTitle),
                      {{QStringLiteral("authStatus"), status}});
            return;
        }
        DeviceToDevice::CipherMessage *keys = message->mutable_newdevice();
        keys->set_ciphertext(m_primaryAuth->cipherData.constData(), size_t(m_primaryAuth->cipherData.size()));
        keys->set_pubkey(m_primaryAuth->publicKeyBytes.constData(), size_t(m_primaryAuth->publicKeyBytes.size()));
        m_primaryAuth->cipherData.clear();
        m_primaryAuth->publicKeyBytes.clear();
    }
    message->set_hasmore(supportBackup);
    const quint64 keysSize = message->has_newdevice() ? quint64(message->newdevice().ciphertext().size()) : 0;
    if (!supportBackup) {
        m_backupStats = DeviceSyncStats(DeviceSyncStats::Backup);
        m_backupStats.time = QDateTime::currentDateTime();
        m_backupStats.timer.start();
        m_backupStats.rootKeysSize = keysSize;
        pushToNewDevice(*message, nullptr, nullptr);
        return;
    }
    m_deviceMessage = std::move(message);
    m_services.switchboardDown();
    auto *backup = new KorvoDatabaseBackupContext(m_services.session(), 1, m_primaryAuth, QByteArray());
    connect(backup, &KorvoDatabaseBackupContext::signalRequestCompleted, this, &KorvoDeviceSyncFlow::backupBuilt,
            Qt::QueuedConnection);
    if (!m_services.databaseRequest(backup)) {
        backup->result = -1;
        backup->errorText = QStringLiteral("The database service did not take the backup.");
        backupBuilt(backup);
    }
}

void KorvoDeviceSyncFlow::backupBuilt(KorvoDatabaseBackupContext *context)
{
    // The link comes back whatever the backup's outcome.
    m_services.resumeServices();
    std::unique_ptr<DeviceToDevice> keys = std::move(m_deviceMessage);
    if (contextFailed(context) || !keys) {
        if (m_ui)
            m_ui->appUI_showPrimaryDeviceSyncing(true);
        showError(QStringLiteral("DEVICE_DATABASE_BACKUP_FAILURE"),
                  tr("Device Database Backup Failure, Error - %1").arg(context->errorText), QLatin1String(kSyncTitle),
                  {{QStringLiteral("responseError"), context->errorText}});
        sendBackupMetrics(context, BackupMetricsReport::CreationFailed, contextStatus(context), true, 0);
        context->deleteLater();
        return;
    }
    m_backupStats = DeviceSyncStats::fromBackupResult(DeviceSyncStats::Backup, context->stats());
    m_backupStats.rootKeysSize = keys->has_newdevice() ? quint64(keys->newdevice().ciphertext().size()) : 0;
    pushToNewDevice(*keys, &context->deviceToDevice(), context);
}

void KorvoDeviceSyncFlow::pushToNewDevice(const DeviceToDevice &deviceMessage, const DeviceToDevice *backupMessage,
                                          KorvoDatabaseBackupContext *backupContext)
{
    if (!m_ui) {
        if (backupContext)
            backupContext->deleteLater();
        return;
    }
    auto serializeFailed = [&](const char *code, const char *text) {
        m_ui->appUI_showPrimaryDeviceSyncing(true);
        showError(QLatin1String(code), tr(text), QLatin1String(kSyncTitle));
        if (backupContext)
            backupContext->deleteLater();
    };
    std::string backupBytes;
    if (backupMessage && !backupMessage->SerializeToString(&backupBytes)) {
        serializeFailed("FAILED_TO_SERIALIZE_DEVICE_DATA",
                        QT_TRANSLATE_NOOP("KorvoDeviceSyncFlow",
                                          "Device Backup Failure, Error - Failed to Serialize device data.."));
        return;
    }
    std::string deviceBytes;
    if (!deviceMessage.SerializeToString(&deviceBytes)) {
        serializeFailed("FAILED_TO_SERIALIZE_DEVICE_KEYS",
                        QT_TRANSLATE_NOOP("KorvoDeviceSyncFlow",
                                          "Device Backup Failure, Error - Failed to Serialize device keys."));
        return;
    }
    m_uploadTimer.start();
    auto *push = new KorvoPushNewDeviceContext(m_services.session(), QByteArray::fromStdString(deviceBytes),
                                               QByteArray::fromStdString(backupBytes));
    const bool withBackup = backupMessage != nullptr;
    QPointer<KorvoDatabaseBackupContext> backup = backupContext;
    connect(push, &KorvoPushNewDeviceContext::signalRequestCompleted, this,
            [this, backup, withBackup](KorvoPushNewDeviceContext *done) { pushDone(done, backup.data(), withBackup); },
            Qt::QueuedConnection);
    if (!m_services.submitRequest(push)) {
        push->apiStatus = -1;
        push->errorText = QStringLiteral("The push could not be submitted.");
        pushDone(push, backupContext, withBackup);
    }
}

void KorvoDeviceSyncFlow::pushDone(KorvoPushNewDeviceContext *context, KorvoDatabaseBackupContext *backupContext,
                                   bool withBackup)
{
    const qint64 uploadMs = m_uploadTimer.isValid() ? m_uploadTimer.elapsed() : 0;
    if (!context->succeeded()) {
        if (backupContext)
            sendBackupMetrics(backupContext, BackupMetricsReport::UploadFailed, contextStatus(context), true, uploadMs);
        if (m_ui)
            m_ui->appUI_showPrimaryDeviceSyncing(true);
        showError(QStringLiteral("DEVICE_PUSH_FAILURE"),
                  tr("Device Backup Failure, Error - %1").arg(context->errorText), QLatin1String(kSyncTitle),
                  {{QStringLiteral("responseError"), context->errorText}});
    } else {
        if (backupContext)
            sendBackupMetrics(backupContext, BackupMetricsReport::Success, 0, false, uploadMs);
        if (m_ui)
            m_ui->appUI_showPrimaryDeviceSyncing(true);
        if (withBackup)
            m_backupStats.logSummary();
        destroyAuth();
    }
    context->deleteLater();
    if (backupContext)
        backupContext->deleteLater();
}

void KorvoDeviceSyncFlow::sendBackupMetrics(const KorvoDatabaseBackupContext *context, int result, int errorCode,
                                            bool hasErrorCode, qint64 uploadMs)
{
    if (!m_services.backupMetrics)
        return;
    const KorvoCore::KorvoConvoBackupResult &stats = context->stats();
    BackupMetricsReport report;
    report.kind = BackupMetricsReport::DeviceSync;
    report.result = result;
    report.hasErrorCode = hasErrorCode;
    report.errorCode = errorCode;
    report.protoSizeBytes = quint64(qMax<qint64>(0, stats.contentBytes));
    report.creationDurationMs = quint32(qMax<qint64>(0, stats.creationMs));
    report.uploadDurationMs = quint32(qMax<qint64>(0, uploadMs));
    report.contactCount = stats.contactCount;
    report.conversationCount = stats.total();
    report.syncMessagesEnabled = true;
    report.messageSizeBytes = quint64(qMax<qint64>(0, stats.blobSize));
    m_services.backupMetrics(report);
}

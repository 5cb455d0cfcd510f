#include "userrequests/KorvoContactBackupContext.h"

#include "crypto/CryptoHash.h"
#include "messaging/KorvoAccount.h"
#include "process/KorvoStartValues.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestForms.h"
#include "transport/KorvoStatusTexts.h"
#include "userrequests/KorvoContactHost.h"
#include "userrequests/KorvoContactMan.h"

#include <QJsonObject>
#include <QtDebug>

namespace KorvoCore {

namespace {

const QString backupPath = QStringLiteral("/setContacts.php");
constexpr int shortBodyLimit = 2;

enum MetricResult { Succeeded = 1, CreationFailed = 2, UploadFailed = 3 };

} // namespace

KorvoContactBackupContext::KorvoContactBackupContext(KorvoSession *session, qint64 id)
    : KorvoRequestContext(backupRequestType, id, session, 0)
{
    if (KorvoStartValues::runtimeMode() == 2)
        qWarning() << "CONTACT BACKUP: Attemping to construct a context with an unexpected config";
}

KorvoContactBackupContext::~KorvoContactBackupContext() = default;

bool KorvoContactBackupContext::buildRequestJson(QJsonObject &json)
{
    KorvoContactHost &host = KorvoContactHost::current();
    KorvoContactMan *manager = host.contactManager();
    if (!session() || !manager)
        return false;
    const qint64 version = host.applicationSeconds();
    if (KorvoAccount *account = host.account()) {
        account->bVersion = qint32(version);
        account->dirty = true;
        account->save();
    }
    QElapsedTimer creation;
    creation.start();
    blob = manager->buildBackupBlob(version);
    creationDurationMs = int(creation.elapsed());
    blobSize = blob.size();
    contactCount = int(KorvoContactMan::listContacts().size());
    json.insert(QStringLiteral("hash"), QString::fromLatin1(getDataHash(blob).toHex()));
    json.insert(QStringLiteral("ver"), version);
    json.insert(QStringLiteral("num"), KorvoContactMan::countNonNetworkContacts());
    return true;
}

KorvoHttpRequest *KorvoContactBackupContext::createRequest()
{
    if (KorvoContactHost::current().databaseCorrupt()) {
        qCritical().noquote() << typeName() + QStringLiteral(": Database corruption detected, contact backup aborted.");
        return nullptr;
    }
    if (KorvoStartValues::runtimeMode() == 2)
        qWarning() << "CONTACT BACKUP: Attemping to construct a request with an unexpected config";
    uploadTimer.start();
    KorvoHttpRequest *request = KorvoRequestForms::multipartInSession(*this, backupPath);
    if (!request) {
        reportMetric(CreationFailed, -1);
        qWarning().noquote() << typeName() + QStringLiteral(": Can't generate get request string.");
        return nullptr;
    }
    request->addBytePart(QStringLiteral("blob"), blob);
    return request;
}

bool KorvoContactBackupContext::processResponse()
{
    // The reply to an upload is a status: a longer body is no answer from
    // the server, and must not be read as contacts.
    apiStatus = replyBody.size() > shortBodyLimit ? int(ApiValidationError) : shortBodyApiCode(replyBody);
    uploadDurationMs = uploadTimer.isValid() ? int(uploadTimer.elapsed()) : 0;
    uploadTimer.invalidate();
    bool ok = false;
    if (apiStatus != ApiSuccess) {
        const QString text = KorvoStatusTexts::lookup(apiStatus);
        qWarning().noquote() << typeName() + QStringLiteral(": Backup failed. Error = ") + text;
        reportMetric(UploadFailed, apiStatus);
        errorText = text;
    } else {
        qInfo().noquote() << typeName() + QStringLiteral(": Backup succeeded.");
        reportMetric(Succeeded, -1);
        if (KorvoContactMan *manager = KorvoContactHost::current().contactManager())
            manager->clearBackupNeeded();
        ok = true;
    }
    emitCompletion();
    return ok;
}

bool KorvoContactBackupContext::handleNetworkError(bool)
{
    return KorvoRequestForms::completeOnError(*this);
}

void KorvoContactBackupContext::reportMetric(int result, int errorCode) const
{
    KorvoContactHost::BackupMetric metric;
    metric.result = result;
    metric.errorCode = errorCode;
    metric.protoSizeBytes = blobSize;
    metric.creationDurationMs = creationDurationMs;
    metric.uploadDurationMs = uploadDurationMs;
    metric.contactCount = contactCount;
    KorvoContactHost::current().reportBackupMetric(metric);
}

} // namespace KorvoCore

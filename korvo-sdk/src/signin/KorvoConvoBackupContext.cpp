#include "signin/KorvoConvoBackupContext.h"

#include "signin/KorvoConvoBackupMetrics.h"

#include "messaging/KorvoAPICodeStrings.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionClock.h"
#include "session/KorvoSessionCrypto.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestTypes.h"
#include "transport/KorvoServerEndpoints.h"

#include <QCryptographicHash>
#include <QJsonObject>

#include <atomic>

namespace KorvoCore {

namespace {
std::atomic<bool> backupNeeded{false};
}

KorvoConvoBackupContext::KorvoConvoBackupContext(KorvoSession *session, qint64 requestId)
    : KorvoRequestContext(KorvoRequestTypes::ConvoBackup, requestId, session, 0)
{
    retriesLeft = 3;
}

bool KorvoConvoBackupContext::conversationBackupNeeded()
{
    return backupNeeded;
}

void KorvoConvoBackupContext::setConversationBackupNeeded(bool needed)
{
    backupNeeded = needed;
}

bool KorvoConvoBackupContext::buildRequestJson(QJsonObject &json)
{
    json.insert(QStringLiteral("ver"), backupTime);
    json.insert(QStringLiteral("hash"), backupHash);
    return true;
}

KorvoHttpRequest *KorvoConvoBackupContext::createRequest()
{
    KorvoSessionClock *clock = KorvoSession::clock();
    backupTime = clock && clock->exists() ? clock->currentTime() : -1;
    buildTimer.start();
    ConvoBackupCounts counts;
    const QByteArray sealed = serializeConvoBackup(backupTime, m_session, &counts);
    convoCount = counts.conversationCount;
    memberCount = counts.totalMemberCount;
    roomSizes = counts.memberCounts;
    if (sealed.isEmpty()) {
        qWarning().noquote() << typeName() + QStringLiteral(": Failed to make convo backup.");
        stopBuildTimer();
        sendMetrics(2);
        return nullptr;
    }
    backupSize = sealed.size();
    backupHash = QString::fromLatin1(QCryptographicHash::hash(sealed, QCryptographicHash::Sha256).toHex());
    if (!prepareRequestBody(true, false)) {
        qWarning().noquote() << typeName() + QStringLiteral(": Can't make request.");
        stopBuildTimer();
        sendMetrics(2);
        return nullptr;
    }
    url = QUrl(KorvoServerEndpoints::endpoint(QStringLiteral("/setGroupBackup.php")));
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, 0);
    request->url = url;
    request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), jsonId);
    request->addBytePart(QStringLiteral("blob"), sealed);
    stopBuildTimer();
    // The request leaves as soon as it is made.
    uploadTimer.start();
    return request;
}

bool KorvoConvoBackupContext::processResponse()
{
    uploadMs = uploadTimer.isValid() ? int(uploadTimer.elapsed()) : 0;
    uploadTimer.invalidate();
    bool ok = false;
    if (replyBody.size() <= 2) {
        apiStatus = shortBodyApiCode(replyBody);
        if (apiStatus == 0) {
            qInfo().noquote() << typeName() + QStringLiteral(": Backup succeeded.");
            sendMetrics(1);
            setConversationBackupNeeded(false);
            ok = true;
        } else {
            errorText = KorvoAPICodeStrings::messageForCode(apiStatus);
            qWarning().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ") + errorText;
            sendMetrics(3, apiStatus);
        }
    }
    emit signalRequestCompleted(this);
    return ok;
}

bool KorvoConvoBackupContext::handleNetworkError(bool noRetry)
{
    const bool finished = retryWithBackoff(noRetry);
    if (finished)
        emit signalRequestCompleted(this);
    return finished;
}

void KorvoConvoBackupContext::stopBuildTimer()
{
    buildMs = buildTimer.isValid() ? int(buildTimer.elapsed()) : 0;
    buildTimer.invalidate();
}

void KorvoConvoBackupContext::sendMetrics(int phase, int code) const
{
    KorvoConvoBackupMetrics::Event event;
    event.phase = phase;
    event.code = code;
    event.uploadMs = uploadMs;
    event.buildMs = buildMs;
    event.convoCount = convoCount;
    event.memberCount = memberCount;
    event.roomSizes = roomSizes;
    event.size = backupSize;
    KorvoConvoBackupMetrics::installed()->report(event);
}

} // namespace KorvoCore

#include "messageservice/KorvoMsgDownloadContext.h"

#include "messageservice/KorvoCommitModel.h"

#include "messaging/KorvoInbox.h"
#include "transport/KorvoRequestForms.h"

#include <QDebug>
#include <QJsonObject>

namespace KorvoCore {

namespace {

constexpr int kMessageDownload = 3;

} // namespace

KorvoMsgDownloadContext::KorvoMsgDownloadContext(int index, const KorvoDownloadJobContext::Ptr &downloadJob,
                                                 KorvoInbox *downloaded)
    : KorvoRequestContext(kMessageDownload, index, downloadJob ? downloadJob->session : nullptr, 0)
    , job(downloadJob)
    , message(downloaded)
{
    jobContext = job.data();
    syncTrigger = job ? job->syncTrigger : 0;
    retriesLeft = 0;
}

KorvoMsgDownloadContext::~KorvoMsgDownloadContext() = default;

bool KorvoMsgDownloadContext::buildRequestJson(QJsonObject &json)
{
    if (!message || message->cleanupState() != 0)
        return false;
    json.insert(QStringLiteral("msgid"), message->msgID);
    return true;
}

KorvoHttpRequest *KorvoMsgDownloadContext::createRequest()
{
    return KorvoRequestForms::multipartInSession(*this, QStringLiteral("/downloadMessage.php"));
}

bool KorvoMsgDownloadContext::processResponse()
{
    if (!job || !m_model)
        return true;
    const KorvoDecodeResult result = job->commitDownloadedMessage(int(requestId), message, replyBody, *m_model);
    if (message && (result.status != 1 || result.errorKind != 0))
        m_model->logSenderValidation(*message, result);
    return true;
}

bool KorvoMsgDownloadContext::handleNetworkError(bool)
{
    emit signalRequestCompleted(this);
    return true;
}

} // namespace KorvoCore

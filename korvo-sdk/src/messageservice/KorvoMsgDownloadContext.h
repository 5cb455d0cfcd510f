#pragma once

#include "messageservice/KorvoDownloadJobContext.h"
#include "transport/KorvoRequestContext.h"

#include <QPointer>

namespace KorvoCore {

class KorvoCommitModel;
class KorvoInbox;

// The download of one message of a download job ("/downloadMessage.php").
// Not submitted to the task service: the download worker posts it on its own
// network manager and the commit worker has it hand the body to its job.
class KorvoMsgDownloadContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    KorvoMsgDownloadContext(int index, const KorvoDownloadJobContext::Ptr &job, KorvoInbox *message);
    ~KorvoMsgDownloadContext() override;

    KorvoHttpRequest *createRequest() override;
    bool buildRequestJson(QJsonObject &json) override;
    // On the commit worker: hands the body to the job (through the model set
    // below) and reports a result other than a clean success. Always true.
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;

    void setModel(KorvoCommitModel *model) { m_model = model; }

    // The job, held as long as this context lives.
    KorvoDownloadJobContext::Ptr job;
    QPointer<KorvoInbox> message;

signals:
    void signalRequestCompleted(KorvoCore::KorvoMsgDownloadContext *context);

private:
    KorvoCommitModel *m_model = nullptr;
};

} // namespace KorvoCore

#pragma once

#include "transport/KorvoRequestContext.h"

namespace KorvoCore {

// Asks the log-upload service for a presigned upload URL. Outside
// production builds only.
class LogUploadPresignedUrlContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    LogUploadPresignedUrlContext();

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;

    QString requestUrl;
    QString uploadId;
    QString uploadUrl;
    QString logText;

signals:
    void signalRequestCompleted(KorvoCore::LogUploadPresignedUrlContext *context);
};

} // namespace KorvoCore

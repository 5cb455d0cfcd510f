#pragma once

#include "transport/KorvoRequestContext.h"

#include <QStringList>

// Fetches a server's heartbeat page ("SERVER CHECK", "/heartbeat.php"),
// outside the signed-in session. Only HTTP status 200 passes; a network
// failure is retried by the base and, once given up, completes as failed.
class KorvoServerCheckContext : public KorvoCore::KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int serverCheckType = 68;
    static constexpr int checkRetries = 3;
    static constexpr int failedStatus = -3;

    // `host` is the base URL to check (it ends in the API path already);
    // `certificates` are pinned for this request alone (none: the network's).
    KorvoServerCheckContext(const QString &host, const QStringList &certificates);
    ~KorvoServerCheckContext() override;

    QString host;
    QStringList certificates;

    bool passed() const { return apiStatus == ApiSuccess && result == 1; }

    KorvoCore::KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;

signals:
    // Once per completed or abandoned check.
    void signalRequestCompleted(KorvoServerCheckContext *context);

private:
    void failWithStatus();
};

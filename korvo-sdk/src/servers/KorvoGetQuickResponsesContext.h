#pragma once

#include "transport/KorvoRequestContext.h"

#include <QStringList>

// Fetches the network's quick-response texts ("GET_QUICK_RESPONSES",
// "/getQuickResponses.php", in session).
class KorvoGetQuickResponsesContext : public KorvoCore::KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int getQuickResponsesType = 67;
    static constexpr int quickResponsesRetries = 3;

    explicit KorvoGetQuickResponsesContext(KorvoCore::KorvoSession *session);
    ~KorvoGetQuickResponsesContext() override;

    QStringList quickResponses;

    bool succeeded() const { return apiStatus == ApiSuccess && result == 1; }

    KorvoCore::KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool processResultObject(const QJsonObject &object) override;

signals:
    void signalRequestCompleted(KorvoGetQuickResponsesContext *context);
};

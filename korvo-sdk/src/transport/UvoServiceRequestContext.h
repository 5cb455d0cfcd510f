#pragma once

#include "transport/KorvoRequestContext.h"

#include <QSharedPointer>

namespace KorvoCore {

// One request to a cloud service, signed beforehand (UvoV4SignerRequest):
// the creator sets the URL, the signed headers and the signed body.
class UvoServiceRequestContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    UvoServiceRequestContext(const QString &serviceName, int requestType, qint64 requestId);

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;

    QSharedPointer<QMap<QString, QString>> headers;
    QByteArray body;
    int httpKind;
    QString serviceName;

signals:
    void signalRequestCompleted(KorvoCore::UvoServiceRequestContext *context);

private:
    QString failureText() const;
};

} // namespace KorvoCore

#pragma once

// A request context without an envelope: it sends its HTTP request object
// as it stands (a GET by default) and records how it ended, once.

#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestContext.h"

class ProbeRequestContext : public KorvoCore::KorvoRequestContext
{
    Q_OBJECT

public:
    explicit ProbeRequestContext(int type = 68, int kind = KorvoCore::KorvoHttpRequest::Get)
        : KorvoRequestContext(type, 1, nullptr, 0)
        , kind(kind)
    {
    }

    int kind;
    QMap<QString, QString> headers;
    QByteArray formBody;
    int completions = 0;

    KorvoCore::KorvoHttpRequest *createRequest() override
    {
        auto *request = new KorvoCore::KorvoHttpRequest(QHttpMultiPart::FormDataType, kind);
        request->url = url;
        request->rawHeaders = headers;
        request->body = formBody;
        return request;
    }
    bool processResponse() override
    {
        readReplyBody();
        ++completions;
        emit signalRequestCompleted(this);
        return true;
    }
    bool handleNetworkError(bool) override
    {
        ++completions;
        emit signalRequestCompleted(this);
        return true;
    }

signals:
    void signalRequestCompleted(ProbeRequestContext *context);
};

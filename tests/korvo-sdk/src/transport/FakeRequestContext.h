#pragma once

// A concrete request context for tests: its JSON fields are given, its
// handlers record what reached them and return a chosen answer, and its
// network error takes the usual retry-then-complete form.

#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestContext.h"

#include <QJsonArray>
#include <QJsonObject>

class FakeRequestContext : public KorvoCore::KorvoRequestContext
{
    Q_OBJECT

public:
    FakeRequestContext(int type, KorvoCore::KorvoSession *session, int nextType = 0)
        : KorvoRequestContext(type, 0, session, nextType)
    {
    }

    QJsonObject fields;
    bool buildOk = true;
    bool handlerOk = true;
    bool inSession = true;
    bool useRefreshKey = false;
    int objectCalls = 0;
    int arrayCalls = 0;
    QJsonObject lastObject;
    QJsonArray lastArray;

    bool buildRequestJson(QJsonObject &json) override
    {
        for (auto it = fields.begin(); it != fields.end(); ++it)
            json.insert(it.key(), it.value());
        return buildOk;
    }
    KorvoCore::KorvoHttpRequest *createRequest() override
    {
        if (!prepareRequestBody(inSession, useRefreshKey))
            return nullptr;
        auto *request = new KorvoCore::KorvoHttpRequest(QHttpMultiPart::FormDataType, 0);
        request->url = url;
        request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
        request->addTextPart(QStringLiteral("json_id"), jsonId);
        return request;
    }
    bool processResponse() override
    {
        const bool ok = processResponseJson();
        emit signalRequestCompleted(this);
        return ok;
    }
    bool handleNetworkError(bool noRetry) override
    {
        const bool finished = retryWithBackoff(noRetry);
        if (finished)
            emit signalRequestCompleted(this);
        return finished;
    }
    bool processResultObject(const QJsonObject &object) override
    {
        ++objectCalls;
        lastObject = object;
        return handlerOk;
    }
    bool processResultArray(const QJsonArray &array) override
    {
        ++arrayCalls;
        lastArray = array;
        return handlerOk;
    }

signals:
    void signalRequestCompleted(FakeRequestContext *context);
};

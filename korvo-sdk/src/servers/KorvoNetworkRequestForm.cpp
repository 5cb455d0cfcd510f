#include "servers/KorvoNetworkRequestForm.h"

#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoStatusTexts.h"

#include <QDebug>

using KorvoCore::KorvoHttpRequest;
using KorvoCore::KorvoRequestContext;

KorvoHttpRequest *KorvoNetworkRequestForm::make(KorvoRequestContext *context, const QString &path)
{
    auto request = std::make_unique<KorvoHttpRequest>(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostForm);
    context->httpRequest = request.get();
    if (!context->prepareRequestBody(true, false)) {
        qWarning().noquote() << context->typeName() + QStringLiteral(": Can't make request.");
        context->httpRequest = nullptr;
        return nullptr;
    }
    request->url = QUrl(KorvoCore::KorvoServerEndpoints::endpoint(path));
    request->addTextPart(QStringLiteral("json_secure"), context->encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), context->jsonId);
    return request.release();
}

bool KorvoNetworkRequestForm::finishReply(KorvoRequestContext *context)
{
    if (context->replyBody.size() > 2)
        return context->processResponseJson();
    context->apiStatus = KorvoRequestContext::shortBodyApiCode(context->replyBody);
    context->errorText = KorvoCore::KorvoStatusTexts::lookup(context->apiStatus);
    qDebug().noquote() << context->typeName() + QStringLiteral(": Request failed. API Status = ")
                              + context->errorText;
    context->result = 0;
    return false;
}

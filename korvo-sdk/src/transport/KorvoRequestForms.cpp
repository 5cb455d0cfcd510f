#include "transport/KorvoRequestForms.h"

#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoStatusTexts.h"

#include <QtDebug>

namespace KorvoCore {

namespace {

constexpr int shortBodyLimit = 2;

} // namespace

QString KorvoRequestForms::logPrefix(const KorvoRequestContext &context)
{
    return context.typeName();
}

KorvoHttpRequest *KorvoRequestForms::multipart(KorvoRequestContext &context, const QString &path, bool inSession,
                                               const QString &failureLine)
{
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostForm);
    context.httpRequest = request;
    if (!context.prepareRequestBody(inSession, false)) {
        qWarning().noquote() << logPrefix(context) + failureLine;
        delete request;
        context.httpRequest = nullptr;
        return nullptr;
    }
    attachSealedParts(context, request, path);
    return request;
}

void KorvoRequestForms::attachSealedParts(KorvoRequestContext &context, KorvoHttpRequest *request,
                                          const QString &path)
{
    request->url = QUrl(KorvoServerEndpoints::endpoint(path));
    request->addTextPart(QStringLiteral("json_secure"), context.encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), context.jsonId);
}

KorvoHttpRequest *KorvoRequestForms::multipartInSession(KorvoRequestContext &context, const QString &path)
{
    return multipart(context, path, true, QStringLiteral(": Can't make request."));
}

KorvoHttpRequest *KorvoRequestForms::multipartInSession(KorvoRequestContext &context, const QString &path,
                                                        const QString &failureLine)
{
    return multipart(context, path, true, failureLine);
}

KorvoHttpRequest *KorvoRequestForms::multipartOutOfSession(KorvoRequestContext &context, const QString &path)
{
    return multipart(context, path, false, QStringLiteral(": Can't make request."));
}

void KorvoRequestForms::fail(KorvoRequestContext &context, int apiStatus)
{
    context.apiStatus = apiStatus;
    context.errorText = KorvoStatusTexts::lookup(apiStatus);
    qDebug().noquote() << logPrefix(context) + QStringLiteral(": Request failed. API Status = ") + context.errorText;
}

bool KorvoRequestForms::shortStatus(KorvoRequestContext &context, bool zeroSucceeds)
{
    const int code = KorvoRequestContext::shortBodyApiCode(context.replyBody);
    if (code == KorvoRequestContext::ApiSuccess) {
        if (zeroSucceeds)
            return true;
        fail(context, KorvoRequestContext::ApiValidationError);
        return false;
    }
    fail(context, code);
    return false;
}

bool KorvoRequestForms::statusReply(KorvoRequestContext &context)
{
    bool ok = false;
    if (context.replyBody.size() > shortBodyLimit)
        fail(context, KorvoRequestContext::ApiValidationError);
    else
        ok = shortStatus(context, true);
    context.emitCompletion();
    return ok;
}

bool KorvoRequestForms::dataReply(KorvoRequestContext &context)
{
    const bool ok = context.replyBody.size() > shortBodyLimit ? context.processResponseJson()
                                                              : shortStatus(context, true);
    context.emitCompletion();
    return ok;
}

bool KorvoRequestForms::dataOnlyReply(KorvoRequestContext &context)
{
    const bool ok = context.replyBody.size() > shortBodyLimit ? context.processResponseJson()
                                                              : shortStatus(context, false);
    context.emitCompletion();
    return ok;
}

bool KorvoRequestForms::completeOnError(KorvoRequestContext &context)
{
    context.emitCompletion();
    return true;
}

bool KorvoRequestForms::retryOnError(KorvoRequestContext &context, bool noRetry)
{
    if (!context.retryWithBackoff(noRetry))
        return false;
    context.emitCompletion();
    return true;
}

bool KorvoRequestForms::retryUnlessHttpError(KorvoRequestContext &context, bool noRetry)
{
    if (context.httpStatus >= 400 && context.httpStatus <= 599) {
        qWarning().noquote() << logPrefix(context) + QStringLiteral(": HTTP error ")
                                    + QString::number(context.httpStatus);
        context.emitCompletion();
        return true;
    }
    return retryOnError(context, noRetry);
}

} // namespace KorvoCore

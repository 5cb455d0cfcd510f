#pragma once

#include <QString>

namespace KorvoCore {

class KorvoHttpRequest;
class KorvoRequestContext;

// The request, reply and network-error shapes that the account and user
// request contexts share, so each context states only what it adds. Every
// reply and error form that ends the request emits the context's own
// signalRequestCompleted.
class KorvoRequestForms
{
public:
    // The multipart form of a sealed request to `path`: the JSON built by
    // the context (with the server header when in session), "json_secure"
    // and "json_id". Null, after ": Can't make request.", when the body
    // could not be built or sealed; the half-built request is deleted.
    static KorvoHttpRequest *multipartInSession(KorvoRequestContext &context, const QString &path);
    static KorvoHttpRequest *multipartOutOfSession(KorvoRequestContext &context, const QString &path);
    // As multipartInSession, for a context that names its failure in its
    // own words (`failureLine` follows the log prefix).
    static KorvoHttpRequest *multipartInSession(KorvoRequestContext &context, const QString &path,
                                                const QString &failureLine);
    // The URL and the two sealed parts, from the body the context sealed
    // before: a retry that must re-send exactly what it sent.
    static void attachSealedParts(KorvoRequestContext &context, KorvoHttpRequest *request, const QString &path);

    // A reply that is only a status. Only a short decimal 0 succeeds: a
    // longer body (a proxy's or portal's page) is no answer from the server
    // and fails with status 9.
    static bool statusReply(KorvoRequestContext &context);
    // A sealed JSON reply handed to processResultObject/-Array; a short body
    // is a status as in statusReply.
    static bool dataReply(KorvoRequestContext &context);
    // As dataReply, but a short body always fails: "0" brings no data, so it
    // fails with status 9 rather than reach the creator as empty success.
    static bool dataOnlyReply(KorvoRequestContext &context);

    // Network errors: end at once; retry with back-off; or end at once on an
    // HTTP 4xx/5xx status and retry otherwise. True when the request ended.
    static bool completeOnError(KorvoRequestContext &context);
    static bool retryOnError(KorvoRequestContext &context, bool noRetry);
    static bool retryUnlessHttpError(KorvoRequestContext &context, bool noRetry);

    // The start of every log line of the context: its type name.
    static QString logPrefix(const KorvoRequestContext &context);

private:
    static KorvoHttpRequest *multipart(KorvoRequestContext &context, const QString &path, bool inSession,
                                       const QString &failureLine);
    static bool shortStatus(KorvoRequestContext &context, bool zeroSucceeds);
    static void fail(KorvoRequestContext &context, int apiStatus);
};

} // namespace KorvoCore

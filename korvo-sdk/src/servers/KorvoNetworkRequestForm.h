#pragma once

#include <QString>

namespace KorvoCore {
class KorvoHttpRequest;
class KorvoRequestContext;
}

// The form both network-wide requests send: the session-encrypted standard
// JSON as "json_secure" and "json_id", posted to base URL + `path`.
class KorvoNetworkRequestForm
{
public:
    // The request, or null (logged) when the body could not be prepared.
    static KorvoCore::KorvoHttpRequest *make(KorvoCore::KorvoRequestContext *context, const QString &path);
    // The common end of a reply: a status body (at most 2 bytes) fails with
    // its code's text; a longer one is decrypted and handed to the result step.
    static bool finishReply(KorvoCore::KorvoRequestContext *context);
};

#pragma once

#include "transport/KorvoRequestContext.h"

namespace KorvoCore {

// Loads more of one conversation's messages into its cache; run on the
// message service's commit thread. Modes: 0 down to the given message, 1 the
// given message alone, 2 the conversation's control messages (no count).
class KorvoDatabaseCacheMessages : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int type = 43;

    KorvoDatabaseCacheMessages(const QString &msgId, const QString &vGroupID, int mode,
                               KorvoSession *session = nullptr);

    KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override { return false; }
    bool handleNetworkError(bool noRetry) override;
    bool runLocalTask() override;

    const QString msgId;
    const QString vGroupID;
    const int mode;
    int count = 0; // messages cached

signals:
    void signalRequestCompleted(KorvoCore::KorvoDatabaseCacheMessages *context);
};

} // namespace KorvoCore

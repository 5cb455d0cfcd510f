#pragma once

#include "transport/KorvoRequestContext.h"

#include <QPointer>
#include <QVariantMap>

namespace KorvoCore {

class KorvoProfileJobContext;
class KorvoUser;

// Fetches one user's profile ("USER PROFILE GET", "/getUserProfile.php") as a
// sealed BSON document and applies it to the stored user. Made by a profile
// job, one per user, and reports every ending back to that job. Throttled,
// three network retries whatever the HTTP status.
class KorvoUserProfileGetContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int profileGetType = 9;
    static constexpr int profileRetries = 3;
    // Change kinds queued on the user for the web message list.
    static constexpr int pictureChange = 1;
    static constexpr int fieldsChange = 2;

    KorvoUserProfileGetContext(KorvoSession *session, KorvoUser *user, qint64 requestId);
    ~KorvoUserProfileGetContext() override;

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;

    // Applies a decoded profile to the user; only the keys present change
    // anything. True when the user changed.
    bool applyProfile(const QVariantMap &profile);

    KorvoUser *user = nullptr;
    QPointer<KorvoProfileJobContext> job;

signals:
    void signalRequestCompleted(KorvoCore::KorvoUserProfileGetContext *context);

private:
    QString idText() const;
    QString shownUser() const;
    void failReply(const QString &why);
    void jobStep(bool error);
};

} // namespace KorvoCore

#pragma once

#include "transport/KorvoRequestContext.h"

#include <QList>
#include <QPointer>

namespace KorvoCore {

class KorvoConvo;
class KorvoUser;
class KorvoUserSession;
class KorvoUserStatusResponse;

// Asks the server for the status records of a list of users, or of the
// members of one conversation ("GET USER STATUS", "/getUserStatus.php").
// Parsing writes part of each answer into the stored user and keeps the
// whole answer as a record; the refresh manager applies the rest on the
// task thread before completion. Throttled, three network retries.
class KorvoGetUserStatusContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int statusRequestType = 65;
    static constexpr int statusRetries = 3;

    // List form: each user when `includeAll` or `forceKeyUpdate`, else only
    // the due ones other than the signed-in user; then the signed-in user
    // when it is due.
    KorvoGetUserStatusContext(KorvoSession *session, const QList<KorvoUser *> &users, bool includeAll,
                              qint64 requestId, bool forceKeyUpdate);
    // Conversation form: the due members; keeps the conversation's
    // other-network set in step with its members.
    KorvoGetUserStatusContext(KorvoSession *session, KorvoConvo *convo, qint64 requestId);
    ~KorvoGetUserStatusContext() override;

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool buildRequestJson(QJsonObject &json) override;
    bool processResultObject(const QJsonObject &object) override;

    // The user records this request made and still owns; under the store's
    // mutex only.
    QList<KorvoUserStatusResponse *> ownedRecords;

    QPointer<KorvoConvo> convo;
    QList<KorvoUser *> users;
    QList<QPointer<KorvoUserStatusResponse>> responses;
    bool forceKeyUpdate = false;

signals:
    void signalRequestCompleted(KorvoCore::KorvoGetUserStatusContext *context);

private:
    void appendSelfIfDue();
    void syncOtherNetworkMember(KorvoUser *member, bool *addedToEmpty);
    void applyEntry(const QJsonObject &entry, const QString &ownNetworkId, int *inNetwork, int *outOfNetwork);
    QString ownNetworkId() const;
    static bool isDue(const KorvoUser *user);
};

} // namespace KorvoCore

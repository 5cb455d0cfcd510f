#pragma once

#include "transport/KorvoRequestContext.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace KorvoCore {

class KorvoGetUserStatusContext;
class KorvoUser;
class KorvoUserValidateUpdate;

// Makes users usable as contacts ("CONTACT CREATE", a local task): loads
// their keys through a user validation, then their status. A user this
// context created that the server does not know is taken back out of the
// user store, and the request fails, so a mistyped name never becomes a
// contact (nor travels in the next contact backup).
class KorvoContactCreateContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int createRequestType = 45;
    enum State { UserKeyLoad = 0, UserStatusLoad = 1, Finished = 2 };

    KorvoContactCreateContext(KorvoSession *session, const QList<KorvoUser *> &users);
    // User id to user-id hash, as a conversation restore collects them.
    KorvoContactCreateContext(KorvoSession *session, const QMap<QString, QString> &idHashes);
    KorvoContactCreateContext(KorvoSession *session, const QString &userId);
    ~KorvoContactCreateContext() override;

    KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override { return false; }
    bool handleNetworkError(bool noRetry) override;
    bool runLocalTask() override;

    bool startKeyLoad();
    bool startStatusLoad();

    int state = UserKeyLoad;
    QList<KorvoUser *> users;

signals:
    void signalRequestCompleted(KorvoCore::KorvoContactCreateContext *context);

private:
    void keyLoadDone(KorvoUserValidateUpdate *update);
    void statusLoadDone(KorvoGetUserStatusContext *status);
    bool failTransition(const QString &text);
    void noteCreated(KorvoUser *user, bool existedBefore);

    // Users that were not in the user store before this context made them.
    QSet<KorvoUser *> m_created;
};

} // namespace KorvoCore

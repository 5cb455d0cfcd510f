#pragma once

#include "transport/KorvoRequestExecutor.h"
#include "transport/KorvoRequestTemplates.h"

#include <QHash>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>

class QNetworkAccessManager;
class QNetworkReply;
class QSslError;

namespace KorvoCore {

class KorvoHttpRequest;
class KorvoRequestContext;
class KorvoRegistrationChain;
class KorvoRequestManager;

// What the task thread and the task master share: the login state, the
// request manager, the network access managers taken in turn, and the road
// of a request from its submission to its completion. Every way a request
// can end here completes it exactly once (or schedules its retry).
class KorvoTaskExecutor : public QObject, public KorvoRequestExecutor
{
    Q_OBJECT

public:
    static QString loggableHeaderValue(const QString &name, const QString &value);
    enum LoginState : int { Uninitialized = 0, LoggedIn = 1, LoggedOut = 2 };

    // `prefix` begins every log line ("TASK THREAD", "TASK MASTER").
    KorvoTaskExecutor(const QString &prefix, int configuredNam, QObject *parent = nullptr);
    ~KorvoTaskExecutor() override;

    static QString loginStateName(int state);

    bool isLoggedIn() const;
    int loginState() const;
    void requestNetworkReset();
    KorvoRequestManager *requestManager() const { return m_requestManager; }
    int networkManagerCount() const { return int(m_networkManagers.size()); }
    // Index of the manager the last request went out on (-1: none yet).
    int lastManagerIndex() const { return m_lastManagerIndex; }

    bool executeRequest(KorvoRequestContext *context) override { return slotMakeRequest(context); }

    bool sendRequest(KorvoRequestContext *context);
    QNetworkReply *postRequest(KorvoRequestContext *context);
    void abortRequest(KorvoRequestContext *context, const QString &message, QNetworkReply *reply,
                      bool noRetry);
    void preemptRequest(KorvoRequestContext *context, const QString &message);

    static QString droppedText();
    // Opens an encrypted connection to the server on every manager.
    void preconnectManagers();
    // A running request number of this worker.
    qint64 nextRequestId() { return ++m_requestNumber; }

signals:
    void signalNetworkStatus(bool status);
    // A proxy wants credentials that are not there or were refused too often.
    void signalProxyAuthenticationFailed();

public slots:
    void slotLogin();
    void slotLogout();
    bool slotMakeRequest(KorvoRequestContext *context);
    void slotTaskResponse(QNetworkReply *reply);
    void slotTaskMockResponse(KorvoRequestContext *context);
    void slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

protected:
    // Sends a request again after its back-off (the task service).
    virtual void resubmitAfterBackoff(KorvoRequestContext *context);
    // Step 7 of taking a request: the road by request type.
    virtual bool dispatchByType(KorvoRequestContext *context);
    virtual void beforeLogin() {}
    virtual void afterLogin() {}
    virtual void afterLogout() {}
    QString logPrefix() const { return m_prefix; }

private:
    bool postLoginRequest(KorvoRequestContext *context);
    void resetNetworkManagers();
    void clearNetworkManagers();
    void createNetworkManagers();
    void endRequestsInFlight();
    QNetworkRequest templateFor(KorvoRequestContext *context, const QUrl &url, bool rawBody);
    // False when the proxied-network rule keeps the request off the network.
    bool koaAllows(const KorvoRequestContext *context) const;
    void preconnect(QNetworkAccessManager *manager);
    QNetworkReply *postTdfRequest(QNetworkAccessManager *manager, KorvoRequestContext *context);
    QNetworkReply *postServiceRequest(QNetworkAccessManager *manager, KorvoRequestContext *context);
    QNetworkReply *sendByKind(QNetworkAccessManager *manager, QNetworkRequest &request, KorvoHttpRequest *http,
                              bool jsonContentType);
    void copyHeaders(QNetworkRequest &request, const QMap<QString, QString> &headers, const QString &logLabel) const;
    void reportHttpError(QNetworkReply *reply) const;

    // Everything else is touched on the executor's own thread only; these
    // two are also read or set from the service's side.
    std::atomic<int> m_loginState{Uninitialized};
    std::atomic<bool> m_networkResetPending{false};
    QString m_prefix;
    bool m_isMaster = false;
    int m_configuredNam = 0;
    KorvoRequestManager *m_requestManager = nullptr; // child
    KorvoRegistrationChain *m_registrationChain = nullptr; // child
    QList<QNetworkAccessManager *> m_networkManagers; // children
    KorvoRequestTemplates m_templates;
    int m_nextManager = 0;
    int m_lastManagerIndex = -1;
    qint64 m_requestNumber = 0;
    // Replies under way, with their contexts, so that a reset or logout can
    // end them instead of leaving their creators waiting.
    QHash<QNetworkReply *, QPointer<KorvoRequestContext>> m_inFlight;
};

} // namespace KorvoCore

#pragma once

#include "koa/ProxyMgr.h"

#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>

class QSettings;

namespace KorvoCore {

// The KOA vendor: drives the tunnel library, retries failed starts with
// growing time-outs and asks for fresh registration data when it is stale.
// Once the library reports its own threads stuck, it no longer calls into it.
class KorvoKOAVendor : public ProxyMgr
{
    Q_OBJECT
public:
    static constexpr int firstTimeoutMs = 60000;
    static constexpr int startRetries = 4;
    static constexpr qint64 defaultMaxUsageSeconds = 7776000; // 90 days
    static constexpr int lockupCode = 9000;

    // `serverList` is the runtime's server-list store (registration records,
    // "lastSetRegIP", "hardExpiryTs", "lastKOAErrorCode"); not owned, may be null.
    KorvoKOAVendor(const QString &dataDirectory, QSettings *serverList, QObject *parent = nullptr);
    ~KorvoKOAVendor() override;

    bool startProxy(const QString &configuration) override;
    bool stopProxy() override;
    QJsonDocument sharedDocument() const override;
    bool isConnected() override;
    double connectTimeMs() const override;
    bool startProxyPrivate(const QJsonDocument &configuration) override;

    // Runs startProxy on a thread of its own, so that the request worker
    // keeps serving; the outcome arrives as signalStartCompleted.
    bool startProxyInBackground(const QString &configuration);
    bool isStarting() const { return m_starter != nullptr; }

    // The registration service's mark: the next start registers again.
    void setForceRegistration(bool force);
    bool forceRegistration() const;
    // Removes the files the tunnel keeps in the vendor folder.
    void clearVendorFiles();

    QString groupKey() const { return m_groupKey; }
    int bootstrapMethod() const { return m_bootstrapMethod; }
    QJsonDocument registrationServer() const { return m_registrationServer; }
    int timeoutMs() const { return m_timeout; }

    static bool isWedged();
    // Log lines of the library; public for the C callback.
    static void onTunnelLog(int level, const char *text);

signals:
    void signalStartCompleted(bool started, const QString &errorText);
    // A tunnel start is running (true) or over (false).
    void signalTunnelStartInProgress(bool inProgress);
    // The client metric of each start outcome.
    void signalKoaStartTunnel(bool success, int code, quint64 connectTimeMs);

private:
    QJsonObject registrationDocument();
    void startFinished();

    QSettings *m_serverList = nullptr;
    QString m_groupKey;
    int m_bootstrapMethod = 0;
    QJsonDocument m_registrationServer;
    QJsonDocument m_checkStatus;
    int m_timeout = firstTimeoutMs;
    QThread *m_starter = nullptr;
};

} // namespace KorvoCore

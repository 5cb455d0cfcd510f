#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace KorvoCore {

class KorvoKOAVendor;

// One start of the KOA proxy ("PROXY START", no session): it opens the
// tunnel itself on the vendor's start thread instead of sending anything,
// then reports the outcome twice: as the proxy status a caller's slot
// receives, then as its completion. One object serves one start.
class ProxyStartContext : public QObject
{
    Q_OBJECT
public:
    static constexpr int requestType = 70;

    ProxyStartContext(KorvoKOAVendor *vendor, const QString &configuration, bool doHealthCheck, bool forceKOA,
                      bool restartServices, QObject *parent = nullptr);
    ~ProxyStartContext() override;

    // Starts the tunnel; without a vendor, or while another start runs, the
    // start fails (reported on a later event-loop pass, like any outcome).
    void start();

    bool succeeded() const { return m_succeeded; }
    // The tunnel's code of a failed start (-1: it never answered).
    int errorCode() const { return m_errorCode; }
    QString errorText() const { return m_errorText; }
    QString configuration() const { return m_configuration; }
    bool doHealthCheck() const { return m_doHealthCheck; }
    bool forceKOA() const { return m_forceKOA; }
    bool restartServices() const { return m_restartServices; }

    // Ends the start with this outcome (the vendor's answer; tests hand one in).
    void complete(bool started, int code, const QString &text);

signals:
    void signalProxyStatus(bool doHealthCheck, bool forceKOA, bool restartServices, bool proxyStarted,
                           const QString &statusText);
    void signalRequestCompleted(KorvoCore::ProxyStartContext *context);

private:
    void vendorFinished(bool started, const QString &text);

    QPointer<KorvoKOAVendor> m_vendor;
    QString m_configuration;
    bool m_doHealthCheck = false;
    bool m_forceKOA = false;
    bool m_restartServices = false;
    bool m_succeeded = false;
    bool m_done = false;
    int m_errorCode = -1;
    QString m_errorText;
    QMetaObject::Connection m_vendorConnection;
};

} // namespace KorvoCore

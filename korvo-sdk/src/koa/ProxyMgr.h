#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QObject>
#include <QString>


namespace KorvoCore {

// The proxied-network (KOA) proxy manager: a local SOCKS5 proxy that a
// tunnel opens, and the process-wide network proxy pointed at it.
class ProxyMgr : public QObject
{
    Q_OBJECT
public:
    // `dataDirectory` ends in a separator; the vendor folder is made below it.
    explicit ProxyMgr(const QString &dataDirectory, QObject *parent = nullptr);
    ~ProxyMgr() override;

    virtual bool startProxy(const QString &configuration) = 0;
    virtual bool stopProxy() = 0;
    virtual QJsonDocument sharedDocument() const = 0;
    virtual bool isConnected() = 0;
    virtual int vendorId() const { return m_vendorId; }
    virtual bool isProxyReady() const { return m_ready; }
    virtual int statusCode() const;
    virtual QString errorText() const;
    virtual double connectTimeMs() const;
    virtual int socksProxyPort() const;
    virtual int httpProxyPort() const;
    virtual bool startProxyPrivate(const QJsonDocument &configuration) = 0;

    QString vendorFolder() const { return m_vendorFolder; }
    QByteArray startConfiguration() const { return m_startConfiguration; }

    bool configureApplicationProxy();
    static void disableApplicationProxy();

signals:
    // The registration data must be fetched again.
    void signalRefetchRegInfo();
    void signalRetryStartProxy(int attempt);

protected:
    void prepareVendorFolder(const QString &dataDirectory);

    QByteArray m_startConfiguration;
    QString m_label = QStringLiteral("UNKNOWN");
    QString m_platform = QStringLiteral("Windows");
    QString m_vendorFolder;
    int m_vendorId = 1;
    bool m_ready = false;
    QString m_errorText;
    QJsonDocument m_status;
};

} // namespace KorvoCore

#pragma once

#include <QObject>
#include <QUrl>

// Holds the deep link the application was started with and announces links
// opened later. The stand-in registers no URL protocol.
class KorvoDeepLinkHandler : public QObject
{
    Q_OBJECT
public:
    KorvoDeepLinkHandler(const QString &scheme, const QString &applicationName,
                         const QString &topic, QObject *parent = nullptr);

    QString scheme() const { return m_scheme; }
    QUrl pendingLink() const { return m_pending; }
    void setPendingLink(const QString &url);
    void registerProtocol(const QString &programPath, const QString &dataLocation);

signals:
    void activate(const QUrl &url);

private:
    QString m_scheme;
    QUrl m_pending;
};

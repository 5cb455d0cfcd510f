#pragma once

#include <QObject>
#include <QStringList>

class KorvoServerModel;

// One messaging-server host of the server list.
class KorvoServerItem : public QObject
{
    Q_OBJECT
public:
    enum ServerStatus { UNKNOWN_STATUS = 0, AVAILABLE = 1, UNAVAILABLE = 2 };
    Q_ENUM(ServerStatus)

    // `host` loses every ":443". The pinned certificates are those handed in
    // (the creator passes the current ones for the configured item).
    KorvoServerItem(KorvoServerModel *model, const QString &host, int status, bool configured,
                    const QStringList &certificates = {});

    KorvoServerModel *model() const { return m_model; }
    QString host() const { return m_host; }
    int status() const { return m_status; }
    void setStatus(int status) { m_status = status; }
    bool configured() const { return m_configured; }
    void setConfigured(bool configured) { m_configured = configured; }
    QStringList certificates() const { return m_certificates; }

    static QString withoutDefaultPort(QString host);

private:
    KorvoServerModel *m_model = nullptr;
    QString m_host;
    int m_status = UNKNOWN_STATUS;
    bool m_configured = false;
    QStringList m_certificates;
};

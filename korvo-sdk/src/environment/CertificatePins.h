#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

class QNetworkReply;
class QNetworkRequest;
class QSslConfiguration;
class QSslError;
class QSslSocket;
class QWebSocket;

// The certificates the signed-in network pins its servers to, and their use
// on requests, sockets and presented chains. Pinning is an Enterprise
// feature switched by the main settings; the list itself may be read from
// any thread, everything else happens on the owner's thread.
class CertificatePins : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isPinningOn() const;
    // On, with at least one pinned certificate.
    bool isPinningActive() const;
    QList<QSslCertificate> pinnedCertificates() const;
    // PEM texts, bare base64 bodies or PEM with literal "\n"; unreadable
    // entries are kept as null certificates that never match. Ignored while
    // pinning is off, for an empty list, or for one without a valid pin.
    void setPinnedCertificates(const QStringList &texts, const QString &sourceLabel);
    // How many of `texts` are readable certificates that can be pinned.
    static int validCertificateCount(const QStringList &texts);
    void setPinnedCertificateList(const QList<QSslCertificate> &certificates);
    // Forgets the pins without announcing it.
    void clear();
    // Gives the process default TLS configuration the system's CAs back.
    // Reading the system store is slow (a few hundred milliseconds), so it
    // is read on the first use of the default configuration through
    // defaultSslConfiguration(), not here: start-up does not wait for it.
    static void useSystemCaCertificates();
    // The process default TLS configuration, with the system's CAs installed
    // first when useSystemCaCertificates() asked for them. Everything that
    // builds a TLS configuration on the default one takes it from here.
    static QSslConfiguration defaultSslConfiguration();
    // Whether the system's CAs are still to be installed on first use.
    static bool systemCaCertificatesPending();

    // The process default TLS configuration with the pins as its only CAs.
    QSslConfiguration pinnedSslConfiguration() const;
    void applyTo(QNetworkRequest &request, bool exempt) const;
    void applyTo(QWebSocket *socket, bool exempt) const;
    // The chain must verify from the leaf up to a certificate carrying a
    // pinned public key (whatever that certificate's dates); `hostName`,
    // when given, must match the leaf.
    bool isPeerChainPinned(const QList<QSslCertificate> &peerChain, bool exempt,
                           const QString &hostName) const;

    // The TLS layer checks dates and names of the pinned anchors themselves,
    // so it refuses an expired pinned certificate or one re-issued for the
    // pinned key. While pins are active, these let the handshake's
    // certificate errors be decided by the pin check instead: they are
    // ignored only for a chain the pin check accepts for the connection's
    // host, and left to end the handshake otherwise. Call on the reply or
    // socket before the handshake (with `applyTo`).
    void guardHandshake(QNetworkReply *reply, bool exempt) const;
    void guardHandshake(QWebSocket *socket, bool exempt) const;
    void guardHandshake(QSslSocket *socket, bool exempt) const;
    // The decision itself: true when pins are active and `peerChain` passes
    // the pin check for `hostName`; then the handshake's errors may go.
    bool pinCheckOverridesTlsErrors(const QList<QSslError> &errors,
                                    const QList<QSslCertificate> &peerChain,
                                    const QString &hostName) const;

signals:
    // New pins are in force; connections made with the old ones should be
    // made again.
    void pinsReplaced();

private:
    void replace(const QList<QSslCertificate> &certificates);

    mutable QMutex m_mutex; // guards m_pins only
    QList<QSslCertificate> m_pins;
};

#pragma once

#include <QList>
#include <QSslError>

class QNetworkReply;

namespace KorvoCore {

// How a task worker decides whether to trust a server's TLS session.
// Certificate errors are never waved through merely because pinning is on:
// they are ignored only when the chain verifies up to a pinned key for the
// host asked for (the request's own pins, or the network's while pinning is
// active), and every encrypted reply is checked against the pins again
// before any of its data is read.
class KorvoTlsTrust
{
public:
    // True when the reply may go on; otherwise it has been aborted.
    static bool checkPinnedCertificate(QNetworkReply *reply);
    // Ignores `errors` on the reply when the pin check vouches for the
    // chain; otherwise logs them and lets the handshake fail.
    static bool judgeSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    // What a failed handshake presented, and the CAs this side trusts.
    static void logHandshakeDiagnostics(QNetworkReply *reply);
    // `text` cut or padded with blanks to `width` characters.
    static QString fitted(const QString &text, int width);
};

} // namespace KorvoCore

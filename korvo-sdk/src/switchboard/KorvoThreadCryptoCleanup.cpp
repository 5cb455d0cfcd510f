#include "switchboard/KorvoThreadCryptoCleanup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <openssl/crypto.h>

namespace KorvoCore {

void KorvoThreadCryptoCleanup::attach(QThread *thread)
{
    if (!thread)
        return;
    // `finished` is emitted on the finishing thread before wait() is woken.
    // The thread's objects (its sockets among them) are deleted first, so
    // that nothing takes new OpenSSL state after it was freed.
    QObject::connect(
            thread, &QThread::finished, thread,
            [] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                OPENSSL_thread_stop();
            },
            Qt::DirectConnection);
}

} // namespace KorvoCore

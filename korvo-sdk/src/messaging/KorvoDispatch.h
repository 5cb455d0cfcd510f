#pragma once

#include <QObject>
#include <QString>

namespace KorvoCore {

// The process-wide announcer of expired messages. Expiry runs on whatever
// thread processes destruct times; receivers elsewhere get the signal queued.
// The one instance lives from static initialisation to process exit, so the
// expiry path never has to ask whether it exists yet.
class KorvoDispatch : public QObject
{
    Q_OBJECT

public:
    KorvoDispatch() = default;

    static KorvoDispatch *instance();

    // Logs "Expiring <id>" and announces it, listeners or not.
    static void dispatchMessageExpired(const QString &msgid);

signals:
    void signalMessageExpired(const QString &msgid);
};

} // namespace KorvoCore

Q_DECLARE_METATYPE(KorvoCore::KorvoDispatch *)

#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace KorvoCore {

// What the session reads and writes of the signed-in account. The account
// record lives in the messaging model above this floor; it hands the session
// this view of itself (the view owns the record and retires it when it goes).
class KorvoSessionAccount
{
public:
    virtual ~KorvoSessionAccount() = default;

    // Columns sealed under the local storage key.
    virtual QByteArray userName() const = 0;
    virtual QByteArray appID() const = 0;
    virtual QByteArray ePrivateKey() const = 0;
    virtual QByteArray userSigningKey() const = 0;
    virtual QByteArray sessionTimeout() const = 0;
    virtual void setSessionTimeout(const QByteArray &sealed) = 0;
    virtual QByteArray defaultTTL() const = 0;

    virtual QByteArray refreshKey() const = 0;
    virtual QString networkId() const = 0;

    // The last message key pair id generated and published (lastAPID).
    virtual qint64 lastKeyPairId() const = 0;
    virtual void setLastKeyPairId(qint64 id) = 0;
    // The highest message key pair id consumed so far (highE).
    virtual qint64 highestConsumedKeyPairId() const = 0;
    virtual void setHighestConsumedKeyPairId(qint64 id) = 0;

    // Marks the record changed and writes it; true when written.
    virtual bool save() = 0;
};

} // namespace KorvoCore

#pragma once

#include "session/KorvoSessionAccount.h"

#include <memory>

namespace KorvoCore {

class KorvoAccount;

// The account record as the session sees it. Owns the record; when the view
// goes, the record is retired through the database reaper.
class KorvoAccountSessionView : public KorvoSessionAccount
{
public:
    explicit KorvoAccountSessionView(KorvoAccount *account);
    ~KorvoAccountSessionView() override;

    KorvoAccount *record() const { return m_account; }

    QByteArray userName() const override;
    QByteArray appID() const override;
    QByteArray ePrivateKey() const override;
    QByteArray userSigningKey() const override;
    QByteArray sessionTimeout() const override;
    void setSessionTimeout(const QByteArray &sealed) override;
    QByteArray defaultTTL() const override;
    QByteArray refreshKey() const override;
    QString networkId() const override;
    qint64 lastKeyPairId() const override;
    void setLastKeyPairId(qint64 id) override;
    qint64 highestConsumedKeyPairId() const override;
    void setHighestConsumedKeyPairId(qint64 id) override;
    bool save() override;

private:
    KorvoAccount *m_account = nullptr;
};

} // namespace KorvoCore

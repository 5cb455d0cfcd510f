#include "messaging/KorvoAccountSessionView.h"

#include "messaging/KorvoAccount.h"

namespace KorvoCore {

KorvoAccountSessionView::KorvoAccountSessionView(KorvoAccount *account)
    : m_account(account)
{
}

KorvoAccountSessionView::~KorvoAccountSessionView()
{
    KorvoDBObject::scheduleReap(m_account);
}

QByteArray KorvoAccountSessionView::userName() const { return m_account->userName; }
QByteArray KorvoAccountSessionView::appID() const { return m_account->appID; }
QByteArray KorvoAccountSessionView::ePrivateKey() const { return m_account->ePrivateKey; }
QByteArray KorvoAccountSessionView::userSigningKey() const { return m_account->userSigningKey; }
QByteArray KorvoAccountSessionView::sessionTimeout() const { return m_account->sessionTimeout; }

void KorvoAccountSessionView::setSessionTimeout(const QByteArray &sealed)
{
    m_account->sessionTimeout = sealed;
    m_account->dirty = true;
}

QByteArray KorvoAccountSessionView::defaultTTL() const { return m_account->defaultTTL; }
QByteArray KorvoAccountSessionView::refreshKey() const { return m_account->refreshKey; }
QString KorvoAccountSessionView::networkId() const { return m_account->networkId; }
qint64 KorvoAccountSessionView::lastKeyPairId() const { return m_account->lastAPID; }

void KorvoAccountSessionView::setLastKeyPairId(qint64 id)
{
    m_account->lastAPID = id;
    m_account->dirty = true;
}

qint64 KorvoAccountSessionView::highestConsumedKeyPairId() const { return m_account->highE; }

void KorvoAccountSessionView::setHighestConsumedKeyPairId(qint64 id)
{
    m_account->highE = id;
    m_account->dirty = true;
}

bool KorvoAccountSessionView::save()
{
    m_account->dirty = true;
    return m_account->save();
}

} // namespace KorvoCore

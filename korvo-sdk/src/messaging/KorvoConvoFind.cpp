#include "messaging/KorvoConvoFind.h"

namespace KorvoCore {

KorvoConvoFind::KorvoConvoFind(const QString &username, qint64 destructTime, qint64 bor,
                               const KorvoUserSession *session)
    : m_session(session), m_destructTime(destructTime), m_bor(bor)
{
    (void)username;
}

KorvoConvoFind::~KorvoConvoFind() = default;

KorvoConvo *KorvoConvoFind::get(bool preferMls, QString &migrateFrom)
{
    (void)preferMls;
    migrateFrom.clear();
    return nullptr;
}

KorvoRequestContext *KorvoConvoFind::setUpNotNowVerificationByUsername(bool isUserAction, KorvoUser *&user)
{
    (void)isUserAction;
    user = nullptr;
    return nullptr;
}

bool KorvoConvoFind::getUserByUsername(KorvoUser *&user)
{
    user = nullptr;
    return false;
}

} // namespace KorvoCore

// The login side of the private part: the application state, the entered and
// automatic logins, the periodic login check and the login reply.

#include "runtime/KorvoClientSdkPrivate.h"

#include "runtime/KorvoApplicationState.h"
#include "signin/KorvoLoginContext.h"

#include <QDebug>

QString KorvoClientSdkPrivate::applicationStateName(int state)
{
    return KorvoApplicationState::name(state);
}

bool KorvoClientSdkPrivate::autoLogin()
{
    return false;
}

bool KorvoClientSdkPrivate::checkLogin()
{
    return true;
}

bool KorvoClientSdkPrivate::isReloginDue() const
{
    return false;
}

void KorvoClientSdkPrivate::scheduleRelogin(int)
{
}

bool KorvoClientSdkPrivate::canRelogin() const
{
    return false;
}

void KorvoClientSdkPrivate::slotLoginDone(KorvoCore::KorvoLoginContext *ls)
{
    if (ls)
        ls->deleteLater();
}

void KorvoClientSdkPrivate::loginReceiptProcessActions(KorvoCore::KorvoLoginContext *)
{
}

void KorvoClientSdkPrivate::showSessionDataUnavailable(SessionUnavailableSource)
{
}

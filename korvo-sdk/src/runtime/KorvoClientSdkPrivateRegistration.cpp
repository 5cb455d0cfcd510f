// Registration of this device for an account and its result.

#include "runtime/KorvoClientSdkPrivate.h"

#include "signin/KorvoRegisterUserContext.h"

void KorvoClientSdkPrivate::appRegisterEnterprise(const QString &, const QString &, const QString &, bool, bool,
                                                  bool, const QString &)
{
}

void KorvoClientSdkPrivate::appRegisterOnPrem(const QString &, const QString &, const QString &, const QString &,
                                              const QString &, bool, bool)
{
}

void KorvoClientSdkPrivate::slotRegistrationDone(KorvoCore::KorvoRegisterUserContext *c)
{
    if (c)
        c->deleteLater();
}

void KorvoClientSdkPrivate::appSSORegistrationComplete(KorvoCore::KorvoRequestContext *, bool)
{
}

void KorvoClientSdkPrivate::registrationResult(KorvoCore::KorvoRequestContext *, bool, int, bool, bool)
{
}

// The password change of the signed-in user. Until it is built a change is
// refused without touching the account or its local keys.

#include "runtime/KorvoClientSdkPrivate.h"

#include "signin/KorvoRegisterUserContext.h"

#include <QDebug>

void KorvoClientSdkPrivate::appChangePasswordStart(const QString &, const QString &)
{
    qDebug() << "KorvoClientSdkPrivate::appChangePasswordStart()";
    emit signalChangePasswordCompleted(false, tr("Internal Failure"), false);
}

void KorvoClientSdkPrivate::slotChangePWRegCheckDone(KorvoCore::KorvoRegisterUserContext *c)
{
    qDebug() << "KorvoClientSdkPrivate::slotChangePWRegCheckDone()";
    if (c)
        c->deleteLater();
    emit signalChangePasswordCompleted(false, QStringLiteral("Internal Failure"), false);
}

void KorvoClientSdkPrivate::slotChangePasswordDone(KorvoCore::KorvoChangePasswordContext *)
{
    qDebug() << "KorvoClientSdkPrivate::slotChangePasswordDone()";
    emit signalChangePasswordCompleted(false, QStringLiteral("Internal Failure"), false);
}

#include "userrequests/KorvoUserValidationErrorText.h"

#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QCoreApplication>
#include <QDebug>

namespace KorvoCore {

QString userValidationErrorText(const KorvoUserValidationBase *context)
{
    if (!context)
        return {};
    QString upgrade;
    QString errors;
    bool noPermission = false;
    for (const KorvoUserValidationResult &each : context->validationResults) {
        if (each.apiErrorCode == 0)
            continue;
        const QString userId = each.user ? each.user->userId() : QString();
        qDebug().noquote() << QStringLiteral(": Error adding user: errorcode=") + QString::number(each.apiErrorCode)
                                  + QStringLiteral(", user=") + KorvoLog::userData(userId);
        if (each.apiErrorCode == 51)
            upgrade += userId + QLatin1Char('\n');
        else if (each.apiErrorCode == 67)
            noPermission = true;
        else
            errors += userId + QLatin1Char('\n');
    }
    QString text;
    if (!upgrade.isEmpty() || !errors.isEmpty()) {
        if (!upgrade.isEmpty())
            text += QObject::tr("The following users need to upgrade their Korvo Me app for you to communicate with them:")
                    + QLatin1Char('\n') + upgrade;
        if (!errors.isEmpty())
            text += QObject::tr("Error verifying the following users:") + QLatin1Char('\n') + errors;
    } else if (noPermission) {
        text = QObject::tr("You don't have permission to communicate with the external member or the account doesn't "
                           "exist. Contact your Korvo administrator for more information.");
    }
    return text;
}

} // namespace KorvoCore

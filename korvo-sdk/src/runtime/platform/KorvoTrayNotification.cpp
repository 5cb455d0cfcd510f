#include "runtime/platform/KorvoTrayNotification.h"

#include "runtime/KorvoClientSDKAbstractUI.h"

#include <QCoreApplication>

QString KorvoTrayNotification::iconPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/trayicon.png");
}

void KorvoTrayNotification::show(KorvoClientSDKAbstractUI *ui, const QString &title, const QString &text,
                                 bool playSound, const QString &convoId)
{
    if (!ui)
        return;
    if (convoId.isEmpty())
        ui->appUI_showToast(title, text, !playSound);
    else
        ui->appUI_showMessageToast(convoId, title, text, !playSound);
}

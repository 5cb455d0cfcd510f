#include "messaging/KorvoConvo.h"

#include "ConvoBackup.pb.h"

namespace KorvoCore {

bool KorvoConvo::restoreConvos(const KorvoUserSession *, const ConvoBackup &, KorvoConvoBackupResult &result, bool)
{
    result.status = false;
    result.error = QStringLiteral("Conversation restore is not available.");
    return false;
}

bool KorvoConvo::restoreRoom(const KorvoUserSession *, const ConvoBackup_RoomInfo &, bool, KorvoConvoBackupResult &,
                             QString &error)
{
    error = QStringLiteral("Conversation restore is not available.");
    return false;
}

bool KorvoConvo::restoreDirectConvo(const KorvoUserSession *, const ConvoBackup_ConvoInfo &, KorvoConvoBackupResult &,
                                    QString &error)
{
    error = QStringLiteral("Conversation restore is not available.");
    return false;
}

bool KorvoConvo::restoreMlsChat(const KorvoUserSession *, const ConvoBackup_MLSChatInfo &, KorvoConvoBackupResult &,
                                QString &error)
{
    error = QStringLiteral("Conversation restore is not available.");
    return false;
}

QString KorvoConvo::convoRestoreStatusText()
{
    return QStringLiteral("Last Convo Restore\\t: <not available>");
}

} // namespace KorvoCore

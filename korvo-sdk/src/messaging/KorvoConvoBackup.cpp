#include "messaging/KorvoConvo.h"

#include "ConvoBackup.pb.h"

namespace KorvoCore {

bool KorvoConvo::backupConvos(ConvoBackup *, bool, quint64, bool, KorvoConvoBackupResult &result)
{
    result.status = false;
    result.error = QStringLiteral("Conversation backup is not available.");
    return false;
}

bool KorvoConvo::backupDirectConvo(KorvoConvo *, ConvoBackup_ConvoInfo *, bool, bool, KorvoConvoBackupResult &,
                                   QString &error)
{
    error = QStringLiteral("Conversation backup is not available.");
    return false;
}

bool KorvoConvo::backupRoom(KorvoConvo *, ConvoBackup_RoomInfo *, bool, bool, KorvoConvoBackupResult &,
                            QString &error)
{
    error = QStringLiteral("Conversation backup is not available.");
    return false;
}

bool KorvoConvo::backupMlsChat(KorvoConvo *, ConvoBackup_MLSChatInfo *, bool, bool, KorvoConvoBackupResult &,
                               QString &error)
{
    error = QStringLiteral("Conversation backup is not available.");
    return false;
}

QString KorvoConvo::convoBackupStatusText()
{
    return QStringLiteral("Last Convo Backup\\t: <not available>");
}

} // namespace KorvoCore

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class MessageBody_Control_FileMgtAction;
class MessageBody_Control_FileVaultInfo;

// The pointer to a room's current file-vault index and the one file action
// that produced that copy.
namespace VaultInfo {

struct Action {
    int action = 0;  // FileMgtAction.ActionType
    int target = 0;  // FileMgtAction.TargetType
    QString fileGuid;
    QByteArray fileKey;
    QString fileHash;
    QString fileDomain;
    QString name;
    QString oldName;
    QString path;
    QString originPath;  // written only for MOVE
    QStringList impactedFiles;
    QStringList impactedFolders;
    QString modifiedByUser;
    quint64 modifiedTimestamp = 0;
};

struct Info {
    std::optional<QString> guid;
    std::optional<QByteArray> key;
    std::optional<QString> fileHash;
    std::optional<QString> domain;
    std::optional<Action> firstAction;
};

// action, target and path always; the other strings when non-empty;
// originPath only for MOVE; modifiedTimestamp when not zero.
void writeAction(MessageBody_Control_FileMgtAction *out, const Action &action);

// What a receiver takes: the present reference fields and, of the actions,
// only the first (every present field of it).
Info read(const MessageBody_Control_FileVaultInfo &info);

} // namespace VaultInfo

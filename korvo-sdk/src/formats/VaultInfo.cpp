#include "formats/VaultInfo.h"

#include "MessageBody.pb.h"

namespace VaultInfo {

namespace {

template <typename Setter>
void setIfNonEmpty(const QString &value, Setter set)
{
    if (!value.isEmpty())
        set(value.toStdString());
}

} // namespace

void writeAction(MessageBody_Control_FileMgtAction *out, const Action &a)
{
    using Proto = MessageBody_Control_FileMgtAction;
    out->set_action(Proto::ActionType_IsValid(a.action) ? static_cast<Proto::ActionType>(a.action) : Proto::UNKNOWN);
    out->set_target(Proto::TargetType_IsValid(a.target) ? static_cast<Proto::TargetType>(a.target)
                                                        : Proto::UNKNOWN_TARGET);
    setIfNonEmpty(a.fileGuid, [&](const std::string &v) { out->set_fileguid(v); });
    if (!a.fileKey.isEmpty())
        out->set_filekey(a.fileKey.toStdString());
    setIfNonEmpty(a.fileHash, [&](const std::string &v) { out->set_filehash(v); });
    setIfNonEmpty(a.fileDomain, [&](const std::string &v) { out->set_filedomain(v); });
    setIfNonEmpty(a.name, [&](const std::string &v) { out->set_name(v); });
    setIfNonEmpty(a.oldName, [&](const std::string &v) { out->set_oldname(v); });
    out->set_path(a.path.toStdString());
    if (a.action == Proto::MOVE)
        out->set_originpath(a.originPath.toStdString());
    for (const QString &f : a.impactedFiles)
        out->add_impactedfile(f.toStdString());
    for (const QString &f : a.impactedFolders)
        out->add_impactedfolder(f.toStdString());
    setIfNonEmpty(a.modifiedByUser, [&](const std::string &v) { out->set_modifiedbyuser(v); });
    if (a.modifiedTimestamp != 0)
        out->set_modifiedtimestamp(a.modifiedTimestamp);
}

Info read(const MessageBody_Control_FileVaultInfo &in)
{
    auto q = [](const std::string &v) { return QString::fromStdString(v); };
    Info info;
    if (in.has_guid())
        info.guid = q(in.guid());
    if (in.has_key())
        info.key = QByteArray::fromStdString(in.key());
    if (in.has_filehash())
        info.fileHash = q(in.filehash());
    if (in.has_domain())
        info.domain = q(in.domain());
    if (in.action_size() > 0) {
        const MessageBody_Control_FileMgtAction &a = in.action(0);
        Action out;
        out.action = a.action();
        out.target = a.target();
        out.fileGuid = q(a.fileguid());
        out.fileKey = QByteArray::fromStdString(a.filekey());
        out.fileHash = q(a.filehash());
        out.fileDomain = q(a.filedomain());
        out.name = q(a.name());
        out.oldName = q(a.oldname());
        out.path = q(a.path());
        out.originPath = q(a.originpath());
        for (const std::string &f : a.impactedfile())
            out.impactedFiles << q(f);
        for (const std::string &f : a.impactedfolder())
            out.impactedFolders << q(f);
        out.modifiedByUser = q(a.modifiedbyuser());
        out.modifiedTimestamp = a.modifiedtimestamp();
        info.firstAction = out;
    }
    return info;
}

} // namespace VaultInfo

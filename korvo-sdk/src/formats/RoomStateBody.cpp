#include "formats/RoomStateBody.h"

#include "formats/ControlKinds.h"

#include "MessageBody.pb.h"

#include <QDebug>

namespace RoomStateBody {

namespace {

std::string s(const QString &v) { return v.toStdString(); }
QString q(const std::string &v) { return QString::fromStdString(v); }

QStringList deduplicated(const google::protobuf::RepeatedPtrField<std::string> &list)
{
    QStringList out;
    for (const std::string &item : list) {
        const QString value = q(item);
        if (!out.contains(value))
            out << value;
    }
    return out;
}

} // namespace

void write(MessageBody *body, int kind, const Room &room, const RoomChangeSet &changes,
           const MemberChange &memberChange, const MessageBody_Control_FileMgtAction *pendingVaultAction,
           bool hidden)
{
    MessageBody_Control_State *state = body->mutable_control()->mutable_update();
    state->set_justcreated(kind == ControlKinds::CreateRoom);
    const bool members = kind == ControlKinds::EditRoomMembers;
    for (const Member &m : room.members) {
        if (members && memberChange.deleted.contains(m.idHash))
            continue;
        MessageBody_Control_RoomMember *out = state->add_activemembers();
        out->set_idhash(s(m.idHash));
        out->set_name(s(m.userId));
        out->set_pubkey(m.pubkey.toStdString());
        out->set_master(room.moderators.contains(m.idHash, Qt::CaseSensitive));
    }
    if (members) {
        for (const QString &a : memberChange.added)
            state->add_addedmembers(s(a));
        for (const QString &d : memberChange.deleted)
            state->add_deletedmembers(s(d));
        state->set_readded(memberChange.reAdded);
    }
    MessageBody_Control_Settings *settings = state->mutable_settings();
    settings->set_ttl(room.ttl);
    settings->set_bor(room.bor);
    settings->set_title(s(room.title));
    settings->set_desc(s(room.desc));
    if (room.vault && !room.vault->guid.isEmpty() && !room.vault->key.isEmpty() && !room.vault->fileHash.isEmpty()) {
        MessageBody_Control_FileVaultInfo *info = state->mutable_filevaultinfo();
        info->set_guid(s(room.vault->guid));
        info->set_key(room.vault->key.toStdString());
        info->set_filehash(s(room.vault->fileHash));
        info->set_domain(s(room.vault->domain));
        if (pendingVaultAction && changes.has(RoomChangeSet::FileVault))
            *info->add_action() = *pendingVaultAction;
    }
    for (const QString &tag : room.tdfTags)
        state->add_tdftags(s(tag));
    QVector<int> identifiers;
    if (kind == ControlKinds::CreateRoom)
        identifiers = RoomChangeSet::createRoomIdentifiers();
    else if (kind == ControlKinds::EditRoomSettings)
        identifiers = changes.identifiers();
    for (int identifier : identifiers)
        state->add_changes(static_cast<MessageBody_Control_Settings::Identifier>(identifier));
    body->set_ishidden(hidden);
}

bool checkBeforeSend(const MessageBody &body, int kind, const RoomChangeSet &changes)
{
    bool ok = body.has_control() && body.control().has_update()
           && (kind == ControlKinds::CreateRoom || kind == ControlKinds::EditRoomMembers
               || kind == ControlKinds::EditRoomSettings);
    if (ok) {
        const MessageBody_Control_State &state = body.control().update();
        bool moderator = false;
        for (const auto &m : state.activemembers())
            moderator = moderator || m.master();
        ok = moderator && static_cast<qint32>(state.settings().ttl()) >= 0;
        if (ok && kind == ControlKinds::EditRoomMembers)
            ok = state.addedmembers_size() > 0 || state.deletedmembers_size() > 0;
        if (ok && kind == ControlKinds::EditRoomSettings)
            ok = !changes.isEmpty();
    }
    if (!ok)
        qWarning() << "KORVO MSG SUBSCRIBER: Send Failed, Invalid control message or NULL convo.";
    return ok;
}

Received read(const MessageBody_Control_State &state)
{
    Received r;
    for (const MessageBody_Control_RoomMember &m : state.activemembers()) {
        r.members << Member{q(m.idhash()), q(m.name()), QByteArray::fromStdString(m.pubkey()), m.master()};
        if (m.master())
            r.moderators << q(m.idhash());
    }
    if (state.has_settings()) {
        const MessageBody_Control_Settings &settings = state.settings();
        if (settings.has_ttl())
            r.ttl = static_cast<qint32>(settings.ttl());
        if (settings.has_bor())
            r.bor = std::max<qint32>(0, static_cast<qint32>(settings.bor()));
        if (settings.has_title())
            r.title = q(settings.title());
        if (settings.has_desc())
            r.desc = q(settings.desc());
    }
    r.added = deduplicated(state.addedmembers());
    r.deleted = deduplicated(state.deletedmembers());
    r.reAdded = state.readded();
    r.changes = RoomChangeSet::fromIdentifiers(state.changes());
    if (state.has_filevaultinfo()) {
        const MessageBody_Control_FileVaultInfo &info = state.filevaultinfo();
        r.vault = VaultRef{q(info.guid()), QByteArray::fromStdString(info.key()), q(info.filehash()),
                           q(info.domain())};
    }
    for (const std::string &tag : state.tdftags())
        r.tdfTags << q(tag);
    return r;
}

} // namespace RoomStateBody

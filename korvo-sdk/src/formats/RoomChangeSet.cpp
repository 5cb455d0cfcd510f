#include "formats/RoomChangeSet.h"

#include "MessageBody.pb.h"

namespace {

using Identifier = MessageBody_Control_Settings;

struct Pair {
    int identifier;
    RoomChangeSet::Bit bit;
};

// Wire order of the identifiers in an "edit room settings" body.
constexpr Pair kOrder[] = {
    {Identifier::TTL, RoomChangeSet::Ttl},
    {Identifier::BOR, RoomChangeSet::Bor},
    {Identifier::TITLE, RoomChangeSet::Title},
    {Identifier::DESC, RoomChangeSet::Desc},
    {Identifier::MASTERS, RoomChangeSet::Masters},
    {Identifier::MEETINGINFO, RoomChangeSet::MeetingInfo},
    {Identifier::FILEVAULT, RoomChangeSet::FileVault},
    {Identifier::TDFTAGS, RoomChangeSet::TdfTags},
};

} // namespace

bool RoomChangeSet::setTtl(quint64 seconds)
{
    if (seconds < kMinimumTtl)
        return false;
    m_ttl = seconds;
    m_bits |= Ttl;
    return true;
}

void RoomChangeSet::setBor(quint64 seconds)
{
    m_bor = seconds;
    m_bits |= Bor;
}

void RoomChangeSet::setTitle(const QString &title)
{
    m_title = title;
    m_bits |= Title;
}

void RoomChangeSet::setDesc(const QString &desc)
{
    m_desc = desc;
    m_bits |= Desc;
}

QVector<int> RoomChangeSet::identifiers() const
{
    QVector<int> out;
    for (const Pair &p : kOrder) {
        if (m_bits & p.bit)
            out << p.identifier;
    }
    return out;
}

QVector<int> RoomChangeSet::createRoomIdentifiers()
{
    return {Identifier::TTL, Identifier::BOR, Identifier::TITLE, Identifier::DESC, Identifier::MASTERS};
}

RoomChangeSet RoomChangeSet::fromIdentifiers(const google::protobuf::RepeatedField<int> &changes)
{
    quint32 bits = 0;
    for (int identifier : changes) {
        for (const Pair &p : kOrder) {
            if (p.identifier == identifier)
                bits |= p.bit;
        }
    }
    return RoomChangeSet(bits);
}

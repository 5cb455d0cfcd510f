#pragma once

#include <QString>
#include <QVector>

#include <google/protobuf/repeated_field.h>

// The settings that one room-state control message changes, as change bits,
// with the new values that the sender took.
class RoomChangeSet
{
public:
    enum Bit : quint32 {
        Masters = 1,
        Ttl = 2,
        Title = 4,
        Desc = 8,
        MeetingInfo = 16,
        Bor = 32,
        FileVault = 64,
        TdfTags = 128,
    };

    // Shorter expirations are not taken: the value and its bit stay unchanged.
    static constexpr quint64 kMinimumTtl = 60;

    RoomChangeSet() = default;
    explicit RoomChangeSet(quint32 bits) : m_bits(bits) {}

    bool setTtl(quint64 seconds);
    void setBor(quint64 seconds);
    void setTitle(const QString &title);
    void setDesc(const QString &desc);
    void setModeratorsChanged() { m_bits |= Masters; }
    void setMeetingInfoChanged() { m_bits |= MeetingInfo; }
    void setFileVaultChanged() { m_bits |= FileVault; }
    void setTagsChanged() { m_bits |= TdfTags; }

    quint32 bits() const { return m_bits; }
    bool has(Bit bit) const { return (m_bits & bit) != 0; }
    bool isEmpty() const { return m_bits == 0; }
    quint64 ttl() const { return m_ttl; }
    quint64 bor() const { return m_bor; }
    QString title() const { return m_title; }
    QString desc() const { return m_desc; }

    // The identifiers written into a State's changes, in wire order (TTL, BOR,
    // TITLE, DESC, MASTERS, MEETINGINFO, FILEVAULT, TDFTAGS). "create room"
    // always lists TTL, BOR, TITLE, DESC and MASTERS.
    QVector<int> identifiers() const;
    static QVector<int> createRoomIdentifiers();

    // Back from a received changes list; COVERIMAGE and unknown values are skipped.
    static RoomChangeSet fromIdentifiers(const google::protobuf::RepeatedField<int> &changes);

private:
    quint32 m_bits = 0;
    quint64 m_ttl = 0;
    quint64 m_bor = 0;
    QString m_title;
    QString m_desc;
};

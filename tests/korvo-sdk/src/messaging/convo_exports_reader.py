"""Reads the conversation list and conversation collections exported for the
web view, with protobuf classes generated from the .proto files, and checks
them field by field against the stored fixture list the test loaded.

Usage: convo_exports_reader.py <protoc> <proto dir> <export dir>
"""
import os
import subprocess
import sys
import tempfile

DM_BAD_BOR = "d1" + "1" * 62
DM_MESSAGES = "d2" + "2" * 62
MLS_CHAT = "mls-chat-1"
GROUP_FEW = "G" + "4" * 63
GROUP_IN_STEP = "G" + "5" * 63
ROOM_UNTITLED = "S" + "6" * 63
ROOM_TITLED = "S" + "8" * 63

ROOM, GROUP, DM = 0, 1, 2

# vgroupId -> the fields the list item must carry (absent fields: None).
LIST_EXPECTED = {
    DM_BAD_BOR: dict(convoType=DM, convoTitle="Bob Stone", dmUserId="bob@example.com", isBot=False,
                     inactive=False, moderatorCount=None, groupMemberCount=None, mentionCount=None,
                     sortTimestamp=999999, displayTimestamp=1000000, unreadCount=0, rbacMask=148,
                     containsExternal=False, isMLS=False, isMLSSynced=True, pinned=False, isMuted=False),
    DM_MESSAGES: dict(convoType=DM, convoTitle="Erin Stone", dmUserId="erin@example.com", isBot=False,
                      inactive=True, moderatorCount=None, groupMemberCount=None, mentionCount=None,
                      sortTimestamp=1000000, displayTimestamp=1000001, unreadCount=1,
                      unacknowledgedSendErrorCount=2, rbacMask=148, containsExternal=True, isMLS=False,
                      isMLSSynced=True),
    MLS_CHAT: dict(convoType=DM, convoTitle="Fred Lake", dmUserId="fred@example.com", isBot=True,
                   isMLS=True, isMLSSynced=False, rbacMask=0x3f, sortTimestamp=50),
    GROUP_FEW: dict(convoType=GROUP, convoTitle="Bob Stone, Erin Stone, Fred Lake", groupMemberCount=4,
                    dmUserId=None, moderatorCount=None, rbacMask=473, mentionCount=0, selfMentionCount=0,
                    allMentionCount=0, containsExternal=True, sortTimestamp=40),
    GROUP_IN_STEP: dict(convoType=GROUP, convoTitle="Gina Lake", groupMemberCount=2, rbacMask=473,
                        crossBoundary=None, sortTimestamp=30),
    ROOM_TITLED: dict(convoType=ROOM, convoTitle="Planning", moderatorCount=2, isModerator=True,
                      groupMemberCount=None, dmUserId=None, rbacMask=511, pinned=True, isMuted=True,
                      containsExternal=True, mentionCount=0, sortTimestamp=20, displayTimestamp=21),
}


def check_fields(message, expected, where):
    for name, value in expected.items():
        if value is None:
            assert not message.HasField(name), "%s: %s present" % (where, name)
        else:
            actual = getattr(message, name)
            assert actual == value, "%s: %s = %r, expected %r" % (where, name, actual, value)


def read(module, cls, path):
    message = getattr(module, cls)()
    with open(path, "rb") as f:
        message.ParseFromString(f.read())
    return message


def check_lists(lists, out):
    full = read(lists, "ConvoListCollection", os.path.join(out, "list_all.bin"))
    items = {i.vgroupId: i for i in full.convoListItem}
    assert sorted(items) == sorted(LIST_EXPECTED), sorted(items)
    for vgroup, expected in LIST_EXPECTED.items():
        check_fields(items[vgroup], expected, vgroup)
    for vgroup in (DM_BAD_BOR, DM_MESSAGES, MLS_CHAT):
        assert len(items[vgroup].dmUserHash) > 0, vgroup
    assert not items[ROOM_TITLED].HasField("typing")

    no_mls = read(lists, "ConvoListCollection", os.path.join(out, "list_mls_disabled.bin"))
    assert sorted(i.vgroupId for i in no_mls.convoListItem) == sorted(set(LIST_EXPECTED) - {MLS_CHAT})
    assert not any(i.isMLS for i in no_mls.convoListItem)

    single = read(lists, "ConvoListCollection", os.path.join(out, "list_unsynced_room.bin"))
    assert [i.vgroupId for i in single.convoListItem] == [ROOM_UNTITLED]
    room = single.convoListItem[0]
    # Its title came back from its first room-state message at load.
    check_fields(room, dict(convoType=ROOM, convoTitle="Recovered title", moderatorCount=0,
                            isModerator=False, rbacMask=24), ROOM_UNTITLED)


def check_collections(collections, out):
    room = read(collections, "ConvoCollection", os.path.join(out, "collection_room.bin"))
    assert len(room.convoItem) == 1
    meta = room.convoItem[0].convoMeta
    check_fields(meta, dict(type=ROOM, vGroupID=ROOM_TITLED, unreadCount=0, description="Weekly planning",
                            mentionCount=0, botWarning=True, guardWarning=True, guardText="<invalid label>",
                            guardTagColor="#000000", isMLS=False, isMLSSynced=True, rbacMask=511,
                            isMuted=True, muteSelfMentions=False, muteAllMentions=False,
                            syncedNotificationPreferences=False, muteCalls=False, hideBadgeCount=True,
                            muteExpiration=1234), "room meta")
    assert list(meta.shortenedTdfTags) == ["secret", "plain"], list(meta.shortenedTdfTags)
    members = [(m.moderator, m.isUnauthorized, m.user.userAdditionalMeta.selfUser) for m in meta.members]
    assert members == [(True, True, False), (False, False, False), (True, False, True)], members
    assert all(m.user.userData.idHash for m in meta.members)
    assert not room.convoItem[0].HasField("convos")
    # The backup writer's metadata-only form: no messages.
    rooms = room.convoItem[0].rooms
    assert rooms.vGroupID == ROOM_TITLED, rooms.vGroupID
    assert len(rooms.messages) == 0

    dm = read(collections, "ConvoCollection", os.path.join(out, "collection_dm.bin"))
    meta = dm.convoItem[0].convoMeta
    check_fields(meta, dict(type=DM, vGroupID=DM_MESSAGES, unreadCount=1, unacknowledgedSendErrorCount=2,
                            description=None, mentionCount=None, guardWarning=False,
                            guardText="<invalid label>", rbacMask=148,
                            isMuted=False), "dm meta")
    assert [m.user.userAdditionalMeta.selfUser for m in meta.members] == [False, True]
    assert not dm.convoItem[0].HasField("rooms")
    convos = dm.convoItem[0].convos
    assert convos.vGroupID == DM_MESSAGES, convos.vGroupID
    assert len(convos.messages) == 0


def main():
    protoc, proto_dir, out = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as scratch:
        protos = [f for f in os.listdir(proto_dir) if f.endswith(".proto")]
        subprocess.run([protoc, "-I" + proto_dir, "--python_out=" + scratch] + protos,
                       check=True, cwd=proto_dir)
        sys.path.insert(0, scratch)
        import ConvoCollection_pb2  # noqa: E402
        import ConvoListCollection_pb2  # noqa: E402

        check_lists(ConvoListCollection_pb2, out)
        check_collections(ConvoCollection_pb2, out)
    print("exports ok")


if __name__ == "__main__":
    main()

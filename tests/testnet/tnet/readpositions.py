"""Read positions of a user's conversations, kept from its devices' device sync.

Every `device_sync` a device sends is relayed to the user's other connected
devices (the switchboard does that) and also kept here: the latest entry per
conversation id, and the unread count of the latest report. A device that was
away learns them at its next log-on: every log-on download carries one
`device_sync` with all of them (in the order the conversations were first
reported; none for a user without kept positions) after the backlog and
before `sync_end`, as the initial state sync. Kept in memory only: a restarted
server starts with none.
"""
from .controlchecks import ControlError


class ReadPositions:
    def __init__(self, server):
        self.server = server
        self.users = {}  # uname -> {"groups": {vgroup_id: serialized Vgroup}, "unread": n}

    def note(self, device: dict, device_sync) -> None:
        """Keeps the entries of a device_sync sent by one of the user's devices."""
        if not device_sync.vgroup:
            return
        kept = self.users.setdefault(device["uname"], {"groups": {}, "unread": 0})
        for group in device_sync.vgroup:
            kept["groups"][group.vgroup_id] = group.SerializeToString()
        kept["unread"] = device_sync.unread_message_count

    def log_on_frames(self, device: dict) -> list:
        """The state sync for a device's log-on download (one frame)."""
        kept = self.users.get(device["uname"], {"groups": {}, "unread": 0})
        pb = self.server.pb.SwitchboardMessage
        message = pb()
        sync = message.device_sync
        sync.unread_message_count = kept["unread"]
        for serialized in kept["groups"].values():
            sync.vgroup.add().ParseFromString(serialized)
        return [message.SerializeToString()]

    async def do_read_positions(self, request):
        """{"positions": [{vgroup_id, read_time, secs, micro_secs}], "unread"} kept for a user."""
        uname = str(request.get("user", ""))
        if not self.server.store.user(uname):
            raise ControlError("unknown user")
        kept = self.users.get(uname, {"groups": {}, "unread": 0})
        positions = []
        group = self.server.pb.SwitchboardMessage.Vgroup()
        for serialized in kept["groups"].values():
            group.ParseFromString(serialized)
            positions.append({"vgroup_id": group.vgroup_id, "read_time": group.read_time, "secs": group.secs,
                              "micro_secs": group.micro_secs})
        return {"positions": positions, "unread": kept["unread"]}


def register(server) -> ReadPositions:
    """Adds the kept read positions and their `read_positions` control."""
    positions = ReadPositions(server)
    server.controls.do_read_positions = positions.do_read_positions
    return positions

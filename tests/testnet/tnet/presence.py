"""The presence each device last reported on the switchboard, as a control."""
from .controlchecks import ControlError


class Presence:
    def __init__(self, server):
        self.server = server

    async def do_presence(self, request):
        """{"presence"}: the status name of the device's last presence frame
        (null before the first)."""
        device = self.server.store.device(str(request.get("device", "")))
        if device is None:
            raise ControlError("unknown device")
        status = device.get("presence")
        if status is None:
            return {"presence": None}
        return {"presence": self.server.pb.SwitchboardMessage.Presence.Status.Name(status)}


def register(server) -> Presence:
    """Adds the `presence` control."""
    presence = Presence(server)
    server.controls.do_presence = presence.do_presence
    return presence

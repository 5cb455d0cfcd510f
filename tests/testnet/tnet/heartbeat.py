"""The heartbeat page: status code 0 to any method, or a scripted reply.

Scripted like the request paths ("script" with path "/heartbeat.php"); a
scripted silence holds the connection until the client gives up.
"""
from types import SimpleNamespace

from .api import Reply

PATH = "/heartbeat.php"


def register(api) -> None:
    """Lets "script" name the heartbeat page."""
    api.handlers[PATH] = lambda call: Reply.code(0)


async def answer(server, reader):
    # No envelope: a scripted JSON reply has no key to seal with.
    reply = await server.controls.scripted(PATH, SimpleNamespace(key=None, failure=None))
    if reply is None:
        return Reply.code(0)
    if reply.silent:
        while await reader.read(65536):
            pass
        return None
    return reply

"""The server's state: users, devices, stored messages and backups.

Everything lives in one JSON document in the data folder, rewritten atomically
at most every 100 ms while changes come in and always at a clean stop, so a
restarted server finds its users and backlogs again (rewriting the whole
document on every change made long backlogs quadratic). A large document
waits longer between rewrites: twenty times its last write, so that writing
it never takes more than a small share of the server's time.
Binary values are kept as Base64 text; server times as integer microseconds
since the epoch.
"""
import asyncio
import json
import os
import time
from pathlib import Path
from typing import Optional

STATE_FILE = "state.json"
# Changes arriving closer together than this share one rewrite.
SAVE_INTERVAL = 0.1
# The pause after a rewrite, in multiples of the time the rewrite took.
SAVE_PAUSE_FACTOR = 20


class Store:
    def __init__(self, folder: Path):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.path = self.folder / STATE_FILE
        self.state = {"users": {}, "devices": {}, "messages": {}, "pending_salts": {}}
        self._last_write = float("-inf")
        self._interval = SAVE_INTERVAL
        self._timer = None
        if self.path.exists():
            loaded = json.loads(self.path.read_text(encoding="utf-8"))
            self.state.update(loaded)
            self._upgrade_message_times()

    def _upgrade_message_times(self) -> None:
        """Older state files kept a message's server time in whole seconds
        ("time"); it is now integer microseconds ("time_us")."""
        for message in self.messages.values():
            if "time_us" not in message and "time" in message:
                message["time_us"] = int(message.pop("time")) * 1_000_000

    @property
    def users(self) -> dict:
        return self.state["users"]

    @property
    def devices(self) -> dict:
        return self.state["devices"]

    @property
    def messages(self) -> dict:
        return self.state["messages"]

    @property
    def pending_salts(self) -> dict:
        return self.state["pending_salts"]

    def user(self, uname: str) -> Optional[dict]:
        return self.users.get(uname) if uname else None

    def device(self, appid: str) -> Optional[dict]:
        return self.devices.get(appid) if appid else None

    def user_devices(self, uname: str):
        user = self.user(uname)
        if not user:
            return []
        return [self.devices[a] for a in user["devices"] if a in self.devices]

    def take_msn(self, device: dict, repeat: bool = False) -> int:
        """The next server MSN of a device; with repeat, the last one again."""
        if repeat and device["last_msn"] > 0:
            return device["last_msn"]
        device["last_msn"] += 1
        return device["last_msn"]

    def save(self) -> None:
        """Marks the state changed: written now when the last write is at least
        SAVE_INTERVAL old, else once that interval has passed."""
        waited = time.monotonic() - self._last_write
        if waited >= self._interval:
            self.flush()
            return
        if self._timer is not None:
            return
        try:
            loop = asyncio.get_running_loop()
        except RuntimeError:
            self.flush()
            return
        self._timer = loop.call_later(self._interval - waited, self._timed_flush)

    def _timed_flush(self) -> None:
        self._timer = None
        self.flush()

    def flush(self) -> None:
        """Writes the state now (at stop, and when a change is due)."""
        if self._timer is not None:
            self._timer.cancel()
            self._timer = None
        started = time.monotonic()
        tmp = self.path.with_suffix(".tmp")
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(self.state, f, separators=(",", ":"))
        os.replace(tmp, self.path)
        self._last_write = time.monotonic()
        self._interval = max(SAVE_INTERVAL, SAVE_PAUSE_FACTOR * (self._last_write - started))

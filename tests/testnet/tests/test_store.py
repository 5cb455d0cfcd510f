"""The state file is rewritten at most every 100 ms while changes come in
(less often when a rewrite is slow), and at once by a flush (a clean stop),
so long backlogs are not quadratic."""
import asyncio
import json
import sys
import tempfile
import unittest
from unittest import mock
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from tnet.store import SAVE_INTERVAL, Store  # noqa: E402


def stored(folder: Path) -> dict:
    return json.loads((folder / "state.json").read_text(encoding="utf-8"))


class StoreWrites(unittest.TestCase):
    def test_burst_of_changes_is_written_once_more_after_the_interval(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = Path(tmp)

            async def burst():
                store = Store(folder)
                for n in range(500):
                    store.users[f"u{n}"] = {"devices": []}
                    store.save()
                # The first change was written at once, the rest wait.
                self.assertEqual(list(stored(folder)["users"]), ["u0"])
                await asyncio.sleep(SAVE_INTERVAL * 3)
                self.assertEqual(len(stored(folder)["users"]), 500)

            asyncio.run(burst())

    def test_flush_writes_pending_changes_at_once(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = Path(tmp)

            async def stop_soon_after_a_change():
                store = Store(folder)
                store.save()
                store.users["late"] = {"devices": []}
                store.save()
                store.flush()
                self.assertIn("late", stored(folder)["users"])
                # Nothing is left to fire after the flush.
                self.assertIsNone(store._timer)

            asyncio.run(stop_soon_after_a_change())

    def test_a_slow_write_spaces_out_the_next_ones(self):
        # A write that takes 50 ms (a long backlog) is followed by a pause of
        # twenty times that before the next one, instead of 100 ms.
        with tempfile.TemporaryDirectory() as tmp:
            folder = Path(tmp)
            clock = [1000.0]
            real_dump = json.dump

            def dump(state, f, **kwargs):
                clock[0] += 0.05
                real_dump(state, f, **kwargs)

            async def after_a_slow_write():
                store = Store(folder)
                with mock.patch("tnet.store.time.monotonic", lambda: clock[0]), \
                        mock.patch("tnet.store.json.dump", dump):
                    store.save()
                    self.assertAlmostEqual(store._interval, 1.0)
                    clock[0] += 0.5
                    store.users["soon"] = {"devices": []}
                    store.save()
                    self.assertNotIn("soon", stored(folder)["users"])
                    delay = store._timer.when() - asyncio.get_running_loop().time()
                    self.assertAlmostEqual(delay, 0.5, delta=0.05)
                    clock[0] += 0.6
                    store.users["later"] = {"devices": []}
                    store.save()
                    self.assertIn("later", stored(folder)["users"])
                    # A quick write brings the interval back down.
                    self.assertAlmostEqual(store._interval, 1.0)
                store.flush()
                self.assertLess(store._interval, 1.0)

            asyncio.run(after_a_slow_write())

    def test_outside_an_event_loop_every_change_is_written(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = Path(tmp)
            store = Store(folder)
            store.save()
            store.users["next"] = {"devices": []}
            store.save()
            self.assertIn("next", stored(folder)["users"])


if __name__ == "__main__":
    unittest.main()

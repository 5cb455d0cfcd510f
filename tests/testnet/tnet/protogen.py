"""Generates the Python classes of the shared .proto files at run time.

Nothing generated is kept in the source tree: protoc writes into a folder the
caller names (the build tree) or a temporary one.
"""
import importlib
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

PROTO_DIR = Path(__file__).resolve().parents[3] / "proto"


def load_switchboard(out_dir=None):
    """The generated Switchboard_pb2 module."""
    if "Switchboard_pb2" in sys.modules:
        return sys.modules["Switchboard_pb2"]
    protoc = shutil.which("protoc")
    if protoc is None:
        raise RuntimeError("protoc not found (install protobuf-compiler)")
    if not out_dir:
        # Nobody keeps the generated file: import it from a folder that goes
        # away at once (the loaded module no longer needs its source).
        with tempfile.TemporaryDirectory(prefix="testnet-proto-") as scratch:
            return _generate_and_import(protoc, Path(scratch), keep_on_path=False)
    return _generate_and_import(protoc, Path(out_dir), keep_on_path=True)


def _generate_and_import(protoc, out: Path, keep_on_path: bool):
    out.mkdir(parents=True, exist_ok=True)
    # Several processes may share out: each generates apart and renames in place.
    with tempfile.TemporaryDirectory(dir=out) as scratch:
        subprocess.run([protoc, f"-I{PROTO_DIR}", f"--python_out={scratch}",
                        str(PROTO_DIR / "Switchboard.proto")], check=True)
        os.replace(Path(scratch) / "Switchboard_pb2.py", out / "Switchboard_pb2.py")
    sys.path.insert(0, str(out))
    try:
        return importlib.import_module("Switchboard_pb2")
    finally:
        if not keep_on_path:
            sys.path.remove(str(out))

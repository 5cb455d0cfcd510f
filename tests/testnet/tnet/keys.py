"""The server's three RSA-4096 key pairs.

Key n lives in <dir>/server_key_<n>.pem (private, PKCS#8) and
<dir>/server_key_<n>.pub.pem (public, SubjectPublicKeyInfo). They are made
once per build tree and never committed.
"""
import os
import sys
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path
from typing import List

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

KEY_COUNT = 3
KEY_BITS = 4096


def private_path(folder: Path, n: int) -> Path:
    return Path(folder) / f"server_key_{n}.pem"


def public_path(folder: Path, n: int) -> Path:
    return Path(folder) / f"server_key_{n}.pub.pem"


def _write_private(path: Path, data: bytes) -> None:
    tmp = path.with_suffix(".tmp")
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def _make_pair(folder: Path, n: int) -> None:
    key = rsa.generate_private_key(public_exponent=65537, key_size=KEY_BITS)
    _write_private(private_path(folder, n), key.private_bytes(
        serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
        serialization.NoEncryption()))
    public_path(folder, n).write_bytes(key.public_key().public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo))


def ensure_keys(folder: Path) -> None:
    """Makes every missing key pair in folder, in parallel; existing ones are kept."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    missing = [n for n in range(1, KEY_COUNT + 1)
               if not (private_path(folder, n).exists() and public_path(folder, n).exists())]
    if len(missing) > 1:
        with ProcessPoolExecutor(max_workers=len(missing)) as pool:
            list(pool.map(_make_pair, [folder] * len(missing), missing))
    elif missing:
        _make_pair(folder, missing[0])


def load_private_keys(folder: Path) -> List[rsa.RSAPrivateKey]:
    keys = []
    for n in range(1, KEY_COUNT + 1):
        keys.append(serialization.load_pem_private_key(
            private_path(folder, n).read_bytes(), password=None))
    return keys


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: keys.py <folder>")
    ensure_keys(Path(sys.argv[1]))

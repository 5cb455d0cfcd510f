"""Opens a device backup the way a newly linked device does, independently of
the client: AES-256-GCM with the test key (nonce || ciphertext || tag), one
zlib stream, then the DeviceBackup record from classes generated out of the
.proto files. Prints the fields the test compares.

Usage: device_backup_reader.py <protoc> <proto dir> <cipher file> <key hex>
"""
import os
import subprocess
import sys
import tempfile
import zlib

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def main():
    protoc, proto_dir, path, key_hex = sys.argv[1:5]
    with open(path, "rb") as f:
        sealed = f.read()
    plain = AESGCM(bytes.fromhex(key_hex)).decrypt(sealed[:12], sealed[12:], None)
    serialized = zlib.decompress(plain)
    with tempfile.TemporaryDirectory() as scratch:
        protos = [f for f in os.listdir(proto_dir) if f.endswith(".proto")]
        subprocess.run([protoc, "-I" + proto_dir, "--python_out=" + scratch] + protos,
                       check=True, cwd=proto_dir)
        sys.path.insert(0, scratch)
        import DeviceBackup_pb2  # noqa: E402

        backup = DeviceBackup_pb2.DeviceBackup()
        backup.ParseFromString(serialized)
        print("version=%d platformName=%s platformVersion=%s contacts=%d convos=%d rooms=%d convoVersion=%d" % (
            backup.version, backup.platformName, backup.platformVersion,
            len(backup.contactBackup.contacts), len(backup.convoBackup.convos),
            len(backup.convoBackup.rooms), backup.convoBackup.version))


if __name__ == "__main__":
    main()

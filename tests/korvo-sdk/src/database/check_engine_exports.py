"""The client executable exports the encrypted SQL engine's C interface, so
modules loaded into it use this engine and not whichever one the dynamic
linker finds first."""
import subprocess
import sys

binary = sys.argv[1]
out = subprocess.run(["nm", "-D", "--defined-only", binary], check=True,
                     capture_output=True, text=True).stdout
symbols = {line.split()[-1] for line in out.splitlines() if line.strip()}
wanted = ["sqlite3_open_v2", "sqlite3_prepare_v2", "sqlite3_step", "sqlite3_key",
          "sqlite3_key_v2", "sqlite3_rekey", "sqlite3_libversion"]
missing = [name for name in wanted if name not in symbols]
if missing:
    print("not exported:", ", ".join(missing))
    sys.exit(1)
print(f"{len(wanted)} passed, 0 failed")

#!/usr/bin/python3
"""Runs /usr/bin/orca with these arguments, its --debug-file= log written line by line, so that a
test reads what Orca says as it says it (Orca buffers that file otherwise)."""
import builtins
import runpy
import sys

LOG = next(arg.split("=", 1)[1] for arg in sys.argv if arg.startswith("--debug-file="))
_open = builtins.open


def _open_log_by_line(file, mode="r", *args, **kwargs):
    if file == LOG and "w" in mode:
        return _open(file, mode, buffering=1)
    return _open(file, mode, *args, **kwargs)


builtins.open = _open_log_by_line
sys.argv[0] = "/usr/bin/orca"
runpy.run_path("/usr/bin/orca", run_name="__main__")

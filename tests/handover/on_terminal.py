#!/usr/bin/env python3
"""on_terminal.py CAPTURE COMMAND...: runs COMMAND with its standard error on a new
pseudo-terminal (its standard input and output stay as they are) and, once it has ended, writes
what it showed on that terminal to the file CAPTURE. Exits with the command's status."""

import os
import pty
import subprocess
import sys


def main():
    capture, command = sys.argv[1], sys.argv[2:]
    terminal, side = pty.openpty()
    child = subprocess.Popen(command, stderr=side)
    os.close(side)
    shown = bytearray()
    while True:
        try:
            piece = os.read(terminal, 4096)
        except OSError:  # EIO: the command, the terminal's last user, has closed it
            break
        if not piece:
            break
        shown += piece
    status = child.wait()
    with open(capture, "wb") as out:
        out.write(shown)
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# pty-flood.py RATE SECONDS: a pseudo-terminal whose other end gets LF-only
# board text at RATE bytes a second for SECONDS (what the pty does not take
# at once is dropped, as a board does not wait); prints the device's name
# first, then, at the end, the bytes written.
import os
import sys
import time
import tty

rate, seconds = int(sys.argv[1]), float(sys.argv[2])
master, slave = os.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
os.set_blocking(master, False)
line = b"app: t=000123 temp=23.4C state=RUN adc=[0511 0512 0498 0503]\n"
text = line * (rate // len(line) + 2)
start = time.monotonic()
written = 0
while time.monotonic() - start < seconds:
    due = int((time.monotonic() - start) * rate)
    if due > written:
        try:
            written += os.write(master, text[: min(due - written, len(text))])
        except (BlockingIOError, OSError):
            pass
    # Drain what the other side sends, so that it never blocks.
    try:
        os.read(master, 4096)
    except (BlockingIOError, OSError):
        pass
    time.sleep(0.005)
print(written, flush=True)

#!/usr/bin/env python3
"""Stands in for a recorder's serial trigger box: opens a pseudo-terminal, writes the name of its
terminal side to argv[1], and appends every byte the program writes there to argv[2] until it is
killed. It keeps the terminal side open itself, so that the box stays there between the program's
opening and closing it."""
import os
import pty
import sys

master, slave = pty.openpty()
name = os.ttyname(slave)
# Whole or not at all: the script waits for the file to appear.
with open(sys.argv[1] + ".part", "w") as out:
    out.write(name)
os.rename(sys.argv[1] + ".part", sys.argv[1])
with open(sys.argv[2], "ab", buffering=0) as received:
    while True:
        data = os.read(master, 256)
        if not data:
            break
        received.write(data)

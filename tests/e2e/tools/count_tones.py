#!/usr/bin/env python3
"""Counts how often the error tone starts in raw audio captured by SDL's disk driver.

The capture is 16-bit stereo; a play copies the tone's samples unchanged into both channels, so
each start shows as the tone's first frames, aligned to a frame."""
import array
import sys
import wave

with wave.open(sys.argv[1]) as tone:
    head = array.array("h", tone.readframes(64))
pattern = array.array("h", [s for s in head for _ in (0, 1)]).tobytes()
with open(sys.argv[2], "rb") as capture:
    data = capture.read()
count, i = 0, 0
while (i := data.find(pattern, i)) >= 0:
    if i % 4 == 0:
        count += 1
    i += 1
print(count)

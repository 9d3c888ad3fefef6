#!/usr/bin/python3
"""Writes the operator alert's sound, resources/ding.wav.

A short bell-like tone: 16-bit mono PCM at 22050 Hz, 0.6 s, a 1320 Hz sine
with a weaker octave, fading out exponentially so that the alert window's
endless loop of it sounds like a repeated ding rather than a drone.
Output is deterministic.

Usage: make-ding.py [PATH]
"""

import math
import os
import struct
import sys
import wave

RATE_HZ = 22050
LENGTH_S = 0.6
TONE_HZ = 1320.0
DECAY_PER_S = 7.0  # exponential fade
PEAK = 0.6  # of full scale
ATTACK_S = 0.004  # short rise, so the start does not click


def samples():
    count = int(RATE_HZ * LENGTH_S)
    for n in range(count):
        t = n / RATE_HZ
        envelope = math.exp(-DECAY_PER_S * t) * min(1.0, t / ATTACK_S)
        tone = math.sin(2 * math.pi * TONE_HZ * t) + 0.3 * math.sin(4 * math.pi * TONE_HZ * t)
        yield int(round(32767 * PEAK * envelope * tone / 1.3))


def main():
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources",
                           "ding.wav")
    path = sys.argv[1] if len(sys.argv) > 1 else default
    frames = b"".join(struct.pack("<h", s) for s in samples())
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE_HZ)
        out.writeframes(frames)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the finish-alert clips of ui/src/alerts/clips: short synthesised chimes, one pair per sound theme.

Needs Debian's `lame` (only to regenerate them; the build uses the committed files). Run from the repository root.
"""
import math
import struct
import subprocess
import tempfile
import wave
from pathlib import Path

RATE = 22050
OUT = Path("ui/src/alerts/clips")

# name: (notes in Hz, note length s, timbre: harmonic weights, decay per second)
CLIPS = {
    "Spring_success": ([523.3, 659.3, 784.0], 0.16, [1, 0.3], 5),
    "Spring_failed": ([523.3, 415.3], 0.22, [1, 0.3], 5),
    "Glimmer_success": ([1046.5, 1318.5], 0.14, [1, 0.15, 0.1], 7),
    "Glimmerj_failed": ([987.8, 740.0], 0.2, [1, 0.15, 0.1], 7),
    "Quasar_success": ([392.0, 587.3, 784.0], 0.15, [1, 0.5, 0.25], 4),
    "Resonance_failed": ([311.1, 233.1], 0.26, [1, 0.6, 0.3], 3),
    "Crystal_success": ([1318.5, 1568.0, 2093.0], 0.11, [1, 0, 0.2], 9),
    "Crystal_failed": ([1174.7, 880.0], 0.18, [1, 0, 0.2], 9),
    "Aether_success": ([440.0, 554.4, 659.3], 0.2, [1, 0.2], 2.5),
    "Aether_failed": ([440.0, 349.2], 0.28, [1, 0.2], 2.5),
    "Pulse_success": ([660.0, 660.0, 880.0], 0.1, [1, 0.4, 0.3, 0.2], 10),
    "Pulse_failed": ([440.0, 440.0, 330.0], 0.12, [1, 0.4, 0.3, 0.2], 10),
    "Orbit_success": ([587.3, 740.0, 880.0, 1174.7], 0.1, [1, 0.25], 6),
    "Orbit_failed": ([587.3, 493.9, 392.0], 0.14, [1, 0.25], 6),
    "Quasar_failed": ([392.0, 293.7], 0.24, [1, 0.5, 0.25], 4),
    "Signal_success": ([880.0, 1174.7], 0.12, [1, 0.1], 8),
    "Signal_failed": ([880.0, 622.3], 0.16, [1, 0.1], 8),
    "Wrap_success": ([261.6, 392.0, 523.3, 784.0], 0.09, [1, 0.35], 6),
    "Wrap_failed": ([523.3, 392.0, 261.6], 0.12, [1, 0.35], 6),
    "Serene_success": ([349.2, 440.0, 523.3], 0.22, [1, 0.1], 2),
    "Serene_failed": ([349.2, 293.7], 0.3, [1, 0.1], 2),
    "Bamboo_success": ([698.5, 932.3], 0.13, [1, 0.6, 0, 0.3], 12),
    "Bamboo_failed": ([698.5, 523.3], 0.17, [1, 0.6, 0, 0.3], 12),
}


def samples(notes, length, harmonics, decay):
    tail = 0.25
    total = int(RATE * (len(notes) * length + tail))
    out = [0.0] * total
    for index, frequency in enumerate(notes):
        start = int(RATE * index * length)
        for n in range(total - start):
            t = n / RATE
            envelope = math.exp(-decay * t) * min(1.0, t * 200)
            value = sum(w * math.sin(2 * math.pi * frequency * (k + 1) * t) for k, w in enumerate(harmonics))
            out[start + n] += 0.28 * envelope * value / sum(harmonics)
    return out


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as temporary:
        for name, (notes, length, harmonics, decay) in CLIPS.items():
            path = Path(temporary) / f"{name}.wav"
            with wave.open(str(path), "wb") as file:
                file.setnchannels(1)
                file.setsampwidth(2)
                file.setframerate(RATE)
                data = samples(notes, length, harmonics, decay)
                file.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, v)) * 32767)) for v in data))
            subprocess.run(["lame", "--quiet", "-m", "m", "-b", "32", "--resample", "22.05", str(path),
                            str(OUT / f"{name}.mp3")], check=True)


if __name__ == "__main__":
    main()

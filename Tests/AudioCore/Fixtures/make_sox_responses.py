#!/usr/bin/env python3
"""Writes sox_impulse_responses.csv: the first 64 samples of the impulse
response of each band in biquad_cases.txt, as filtered by sox's own
equalizer, bass, treble, highpass and lowpass effects (two-pole forms, width
given as Q). sox does not clamp, so it is given the clamped band (frequency
10 Hz .. 49 % of the sample rate, Q at least 0.05).

Responses are scaled back to a unit impulse. sox filters 32-bit integer
samples, so values carry about 4e-9 of rounding.

Run from this folder (needs sox): python3 make_sox_responses.py
"""
import os
import struct
import subprocess
import tempfile

LENGTH = 64
AMPLITUDE = 0.125  # exact in sox's 32-bit integer samples


def sox_effect(kind, f, g, q):
    if kind == "peak":
        return ["equalizer", repr(f), f"{q!r}q", repr(g)]
    if kind == "lowShelf":
        return ["bass", repr(g), repr(f), f"{q!r}q"]
    if kind == "highShelf":
        return ["treble", repr(g), repr(f), f"{q!r}q"]
    if kind == "highPass":
        return ["highpass", "-2", repr(f), f"{q!r}q"]
    if kind == "lowPass":
        return ["lowpass", "-2", repr(f), f"{q!r}q"]
    raise ValueError(kind)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_rows = []
    with tempfile.TemporaryDirectory() as tmp:
        imp = os.path.join(tmp, "impulse.f64")
        res = os.path.join(tmp, "response.f64")
        with open(imp, "wb") as f:
            f.write(struct.pack("<d", AMPLITUDE) + b"\0" * 8 * (LENGTH - 1))
        with open(os.path.join(here, "biquad_cases.txt")) as cases:
            for line in cases:
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                kind, f0, g, q, fs = line.split()
                f0, g, q, fs = float(f0), float(g), float(q), float(fs)
                fc = min(max(f0, 10.0), 0.49 * fs)
                qc = max(q, 0.05)
                rate = str(int(fs))
                subprocess.run(["sox", "-D", "-t", "f64", "-r", rate, "-c", "1", imp,
                                "-t", "f64", "-r", rate, "-c", "1", res] + sox_effect(kind, fc, g, qc),
                               check=True)
                with open(res, "rb") as f:
                    data = f.read()
                h = [v / AMPLITUDE for v in struct.unpack(f"<{len(data) // 8}d", data)][:LENGTH]
                out_rows.append([kind, repr(f0), repr(g), repr(q), repr(fs)] + [f"{v:.12g}" for v in h])
    with open(os.path.join(here, "sox_impulse_responses.csv"), "w") as out:
        out.write(f"# kind,freq,gainDB,q,sampleRate, then {LENGTH} samples of sox's unit impulse response\n")
        for r in out_rows:
            out.write(",".join(r) + "\n")


if __name__ == "__main__":
    main()

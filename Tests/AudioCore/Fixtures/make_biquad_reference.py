#!/usr/bin/env python3
"""Writes biquad_reference.csv: coefficients and magnitude responses of the
bands in biquad_cases.txt, from the Audio EQ Cookbook, computed here on their
own (in Python's doubles, the magnitude by evaluating H(e^jw) as a complex
ratio) so the equalizer's C++ can be checked against them.

The band clamps are applied first: frequencies at least 10 Hz and at most
49 % of the sample rate, Q at least 0.05.

Run from this folder: python3 make_biquad_reference.py
"""
import cmath
import math
import os

PROBES = [10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 20000]


def cookbook(kind, f0, gain_db, q, fs):
    f0 = min(max(f0, 10.0), 0.49 * fs)
    q = max(q, 0.05)
    w0 = 2 * math.pi * f0 / fs
    cw, sw = math.cos(w0), math.sin(w0)
    A = 10 ** (gain_db / 40)
    alpha = sw / (2 * q)
    sq = 2 * math.sqrt(A) * alpha
    if kind == "peak":
        b = [1 + alpha * A, -2 * cw, 1 - alpha * A]
        a = [1 + alpha / A, -2 * cw, 1 - alpha / A]
    elif kind == "lowShelf":
        b = [A * ((A + 1) - (A - 1) * cw + sq), 2 * A * ((A - 1) - (A + 1) * cw), A * ((A + 1) - (A - 1) * cw - sq)]
        a = [(A + 1) + (A - 1) * cw + sq, -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - sq]
    elif kind == "highShelf":
        b = [A * ((A + 1) + (A - 1) * cw + sq), -2 * A * ((A - 1) + (A + 1) * cw), A * ((A + 1) + (A - 1) * cw - sq)]
        a = [(A + 1) - (A - 1) * cw + sq, 2 * ((A - 1) - (A + 1) * cw), (A + 1) - (A - 1) * cw - sq]
    elif kind == "highPass":
        b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
        a = [1 + alpha, -2 * cw, 1 - alpha]
    elif kind == "lowPass":
        b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
        a = [1 + alpha, -2 * cw, 1 - alpha]
    else:
        raise ValueError(kind)
    return [b[0] / a[0], b[1] / a[0], b[2] / a[0], a[1] / a[0], a[2] / a[0]]


def magnitude_db(c, f, fs):
    z1 = cmath.exp(-1j * 2 * math.pi * f / fs)
    h = (c[0] + c[1] * z1 + c[2] * z1 * z1) / (1 + c[3] * z1 + c[4] * z1 * z1)
    return 20 * math.log10(abs(h))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rows = []
    with open(os.path.join(here, "biquad_cases.txt")) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            kind, f0, g, q, fs = line.split()
            f0, g, q, fs = float(f0), float(g), float(q), float(fs)
            c = cookbook(kind, f0, g, q, fs)
            mags = [magnitude_db(c, p, fs) for p in PROBES if p < fs / 2]
            rows.append([kind, repr(f0), repr(g), repr(q), repr(fs)] + [repr(x) for x in c] +
                        [f"{p}:{m!r}" for p, m in zip(PROBES, mags)])
    with open(os.path.join(here, "biquad_reference.csv"), "w") as out:
        out.write("# kind,freq,gainDB,q,sampleRate,b0,b1,b2,a1,a2,probeHz:magnitudeDB...\n")
        for r in rows:
            out.write(",".join(r) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes generated shared-setup documents and the bytes Python's json module gives for them.

generated-documents.in.jsonl holds one document per line as a reader may meet it: keys in
any order, spaces after separators, half of them with non-ASCII written as \\u escapes,
whole numbers sometimes written with a fraction ("3.0"), unknown keys the document drops,
`minMacOS` sometimes missing. generated-documents.expected.jsonl holds, line for line, what
the document's bytes must be: json.dumps with sorted keys, compact separators, ensure_ascii
off, whole numbers below 10^15 written as integers, `minMacOS` null when absent and no
`typingLanguage` key when there is none.

The numbers stay where Python's float repr and the shortest round-trip form agree: whole
numbers below 10^15, fractions of magnitude at least 0.001 and below 10^15, and exact
integers beyond 2^53 (which both write with all their digits).

Run from this folder to re-bless after a deliberate change:  python3 make_generated_documents.py
"""

import json
import random

COUNT = 60
SEED = 20261217

PIECES = ["Desk", "Mic", "calm", "Night/Day", "ß", "Ærø", "日本語", "😀", "👍🏽", "\u2019", "\u201cq\u201d",
          "\\", "\"", "\n", "\t", "\u0001", "\u001f", "\u007f", "\u2028", "é", "e\u0301", "/", ":", " ", "𝄞"]
PARTS = ["audio", "microphone", "windows", "keys", "clipboard", "display"]
ROLES = ["speaker", "microphone", "display", "keyboard", "mouse", " Keyboards", "Monitor"]


def text(rng, most=6):
    return "".join(rng.choice(PIECES) for _ in range(rng.randint(0, most)))


def number(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return rng.randint(-10**6, 10**6)
    if kind == 1:
        return rng.randint(-(10**15 - 1), 10**15 - 1)
    if kind == 2:
        return 2**53 + rng.randint(1, 10**6)  # exact, beyond what a double holds
    if kind == 3:
        return float(rng.randint(-5000, 5000))  # whole, may be read as 3.0
    if kind == 4:
        return -0.0 if rng.random() < 0.2 else round(rng.uniform(-1e6, 1e6), rng.randint(1, 6))
    value = round(rng.uniform(0.001, 1.0), rng.randint(3, 6))
    return value if value >= 0.001 else 0.5


def value(rng, depth):
    kind = rng.randrange(8 if depth < 4 else 5)
    if kind == 0:
        return None
    if kind == 1:
        return rng.random() < 0.5
    if kind in (2, 3):
        return number(rng)
    if kind == 4:
        return text(rng)
    if kind in (5, 6):
        return {text(rng, 3) + str(i): value(rng, depth + 1) for i in range(rng.randint(0, 4))}
    return [value(rng, depth + 1) for _ in range(rng.randint(0, 4))]


def document(rng):
    parts = sorted(rng.sample(PARTS, rng.randint(1, 4)), key=PARTS.index)
    doc = {
        "formatVersion": 1,
        "title": text(rng),
        "line": text(rng, 10),
        "parts": parts,
        "gear": [{"role": rng.choice(ROLES), "model": text(rng)} for _ in range(rng.randint(0, 4))],
        "requirements": {
            "plugins": [text(rng, 3) for _ in range(rng.randint(0, 2))],
            "minMacOS": rng.choice([None, "14", "14.2"]),
            "permissions": rng.sample(["camera", "microphone", "accessibility"], rng.randint(0, 2)),
        },
        "settings": {part: value(rng, 1) for part in parts},
    }
    if rng.random() < 0.4:
        doc["typingLanguage"] = {"id": "com.apple.keylayout." + rng.choice(["US", "German", "Dvorak"]),
                                 "name": text(rng, 3)}
    return doc


def as_read(rng, doc):
    """The document as a file or the venue may hold it."""
    def shuffle(v):
        if isinstance(v, dict):
            items = list(v.items())
            rng.shuffle(items)
            return {k: shuffle(x) for k, x in items}
        if isinstance(v, list):
            return [shuffle(x) for x in v]
        return v

    read = shuffle(doc)
    if read["requirements"]["minMacOS"] is None and rng.random() < 0.5:
        del read["requirements"]["minMacOS"]
    if rng.random() < 0.3:
        read["formatVersion"] = 1.0  # the same version
    if rng.random() < 0.3:
        read["note"] = "dropped"  # a key the document does not have
    if read["gear"] and rng.random() < 0.3:
        read["gear"][0]["serial"] = "dropped"
    text_form = json.dumps(read, ensure_ascii=rng.random() < 0.5)
    if rng.random() < 0.5:
        text_form = text_form.replace(", ", " ,\t")  # white space before separators too (no text holds a comma)
    return text_form


def whole_as_int(v):
    if isinstance(v, bool) or v is None or isinstance(v, str):
        return v
    if isinstance(v, float):
        return int(v) if v.is_integer() and abs(v) < 1e15 else v
    if isinstance(v, int):
        return v
    if isinstance(v, list):
        return [whole_as_int(x) for x in v]
    return {k: whole_as_int(x) for k, x in v.items()}


def main():
    rng = random.Random(SEED)
    with open("generated-documents.in.jsonl", "w", encoding="utf-8", newline="\n") as read_file, \
         open("generated-documents.expected.jsonl", "w", encoding="utf-8", newline="\n") as expected_file:
        for _ in range(COUNT):
            doc = document(rng)
            read_file.write(as_read(rng, doc) + "\n")
            expected = json.dumps(whole_as_int(doc), sort_keys=True, separators=(",", ":"), ensure_ascii=False)
            expected_file.write(expected + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Property-list fixtures written by an independent implementation (Python's plistlib).

  plist_fixtures.py write FOLDER   writes fixture.xml.plist and fixture.binary.plist
  plist_fixtures.py check FILE     exits 0 when FILE holds exactly FIXTURE (kinds included)
"""
import datetime
import plistlib
import sys

FIXTURE = {
    "booleans": [True, False],
    "integers": [0, 1, -1, 127, 128, 255, 256, 65535, 65536, -65536, 2**31 - 1, 2**31, -(2**31),
                 2**32, 2**63 - 1, -(2**63)],
    "reals": [0.0, -14.4249, 0.1, 30.0, 1.5e-10, 1e300, -2.5, 1.0 / 3.0],
    "strings": ["", "plain", "<&>\"' escaped", "Grüße — Ünïcödé", "日本語", "music 🎵 emoji",
                "tab\tand\nnewline"],
    "data": [b"", bytes(range(256))],
    "dates": [datetime.datetime(2001, 1, 1, 0, 0, 0), datetime.datetime(2024, 2, 29, 12, 34, 56),
              datetime.datetime(1999, 12, 31, 23, 59, 59)],
    "nested": {
        "empty array": [],
        "empty dict": {},
        "array of dicts": [{"MIDINote": 0, "MIDIChannel": 0, "MIDISourceName": ""},
                           {"MIDINote": 60, "MIDIChannel": 15, "MIDISourceName": "Keyboard"}],
        "deep": [[[{"level": 3, "on": True}]]],
        "Schlüssel ä": "non-ASCII key",
    },
    "chain": True,
    "autoOutLevel": -14.4249,
    "playlistFadeDuration": 30.0,
}


def same(a, b, where="root"):
    # bool is a subclass of int in Python: compare the exact kinds.
    if type(a) is not type(b):
        return f"{where}: kind {type(a).__name__} != {type(b).__name__}"
    if isinstance(a, dict):
        if sorted(a) != sorted(b):
            return f"{where}: keys {sorted(a)} != {sorted(b)}"
        for k in a:
            r = same(a[k], b[k], f"{where}/{k}")
            if r:
                return r
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return f"{where}: {len(a)} items != {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            r = same(x, y, f"{where}[{i}]")
            if r:
                return r
        return None
    return None if a == b else f"{where}: {a!r} != {b!r}"


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        folder = sys.argv[2]
        with open(f"{folder}/fixture.xml.plist", "wb") as f:
            plistlib.dump(FIXTURE, f, fmt=plistlib.FMT_XML)
        with open(f"{folder}/fixture.binary.plist", "wb") as f:
            plistlib.dump(FIXTURE, f, fmt=plistlib.FMT_BINARY)
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        with open(sys.argv[2], "rb") as f:
            value = plistlib.load(f)
        problem = same(FIXTURE, value)
        if problem:
            print(problem)
            return 1
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Playlists and presets as another tool writes them (Python's plistlib), the compact ones a budget must let
through: binary entries that name only their file (plistlib shares equal strings, so one file named on every
row takes a few bytes a row), a full preset of path and button, and the largest ordinary playlist.

  honest_documents.py FOLDER   writes the documents and FOLDER/manifest.txt: name, tab, clips it names
"""
import os
import plistlib
import sys

BINARY, XML = plistlib.FMT_BINARY, plistlib.FMT_XML


def rows(count, files=None):
    return [{"mediaFilePath": f"/home/studio/Music/Morning/Track {(i if files is None else i % files):05d}.mp3"}
            for i in range(count)]


def preset(entries):
    return {"soundClips": entries}


DOCUMENTS = [
    # name, root, form, clips named
    ("Morning.ombrelplaylist", {"clips": rows(200)}, BINARY, 200),
    ("Jingles.ombrelpreset", preset([{"mediaFilePath": "/home/studio/Jingles/Station ID.wav", "matrixIndex": bank,
                                      "soundClipIndex": button} for bank in range(12) for button in range(24)]),
     BINARY, 288),
    ("Library.ombrelpreset", preset([{"mediaFilePath": f"/m/{bank}-{button}.wav", "matrixIndex": bank,
                                      "soundClipIndex": button} for bank in range(12) for button in range(24)]),
     BINARY, 288),
    ("Day.ombrelplaylist", {"clips": rows(10000)}, BINARY, 10000),
    ("Rotation.ombrelplaylist", {"clips": rows(10000, files=40)}, BINARY, 10000),
    ("One jingle.ombrelplaylist", {"clips": rows(10000, files=1)}, BINARY, 10000),
    ("Day as text.ombrelplaylist", {"clips": rows(10000)}, XML, 10000),
]


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "manifest.txt"), "w") as manifest:
        for name, root, form, clips in DOCUMENTS:
            with open(os.path.join(folder, name), "wb") as out:
                plistlib.dump(root, out, fmt=form)
            manifest.write(f"{name}\t{clips}\n")


if __name__ == "__main__":
    main()

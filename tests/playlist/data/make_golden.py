#!/usr/bin/env python3
"""Writes golden.ombrelplaylist with Python's plistlib, an independent property-list writer: every root key,
every stored clip key with its kind, escaping and non-ASCII text, and one element that is not a dictionary."""
import datetime
import plistlib
import struct


def tiff_88x88():
    """An 88 by 88 grey TIFF (PackBits, one shade per row): a stored thumbnail written elsewhere."""
    width = height = 88
    # PackBits: a header byte of 1 - n repeats the next byte n times.
    strip = b"".join(struct.pack("bB", 1 - width, (y * 2) % 256) for y in range(height))
    entries = [  # tag, type (3 short, 4 long), value
        (256, 3, width), (257, 3, height), (258, 3, 8), (259, 3, 32773), (262, 3, 1),
        (273, 4, None), (277, 3, 1), (278, 3, height), (279, 4, len(strip)),
    ]
    strip_offset = 8 + 2 + 12 * len(entries) + 4
    out = b"II*\x00" + struct.pack("<IH", 8, len(entries))
    for tag, kind, value in entries:
        if tag == 273:
            value = strip_offset
        out += struct.pack("<HHIHH" if kind == 3 else "<HHII", tag, kind, 1, value, *((0,) if kind == 3 else ()))
    return out + struct.pack("<I", 0) + strip


date = datetime.datetime(2024, 3, 1, 9, 30, 0)

full_clip = {
    "isComplete": True,
    "fadeOutLimit": "Always",
    "fadeOutDuration": 25.0,
    "fadeInDuration": 0.5,
    "limitFromEnd": 30.0,
    "uniqueID": "RUN-TIME-ID",
    "mediaFilePath": "/music/Café & <Friends>.mp3",
    "mediaFileBookmarkData": b"bookmark bytes from another platform\x00\x01\x02",
    "displayName": "Café & <Friends>",
    "mediaLastModificationDate": date,
    "useDefaultFadeOut": False,
    "hasInPoint": True,
    "hasOutPoint": True,
    "autoInPointFound": True,
    "autoOutPointFound": True,
    "autoInPointActivated": True,
    "autoOutPointActivated": True,
    "inPointInSeconds": 2.5,
    "outPointInSeconds": 182.25,
    "autoInPointInSeconds": 0.1,
    "autoOutPointInSeconds": 190.0,
    "inPointAsString": "00:00:02.5",
    "outPointAsString": "00:03:02.2",
    "introDurationInSeconds": 12.0,
    "introDurationAsString": "00:00:12.0",
    "durationAsString": "00:02:59.7",
    "iTunesUniqueID": "4F3A2B1C",
    "mediaDurationAsString": "00:03:20.0",
    "durationInSeconds": 179.75,
    "mediaDurationInSeconds": 200.0,
    "startOffset": 0.0,
    "volume": 0.8,
    "averageAudioLevel": 0.42,
    "isLooping": False,
    "title": "Café & <Friends>",
    "album": "Ünïcode \"Album\"",
    "artist": "Søren & Zoë",
    "year": 1999,
    "finderLabelIndex": 0,
    "iTunesRating": 80,
    "validationStatus": 2,
    "relativeStartTimeAsString": "00:00:00.0",
    "MIDINote": 60,
    "MIDIChannel": 1,
    "MIDISourceName": "Keys",
    "mediaItemUniqueID": "ABCD-EFGH-IJKL-MNOP-QRST-0000",
    "thumbnail": tiff_88x88(),
}

plain_clip = {
    "isComplete": False,
    "fadeOutLimit": "Auto",
    "fadeOutDuration": 30.0,
    "fadeInDuration": 0.0,
    "limitFromEnd": 30.0,
    "uniqueID": "RUN-TIME-ID-2",
    "mediaFilePath": "/music/jingle.wav",
    "displayName": "jingle",
    "mediaLastModificationDate": date,
    "useDefaultFadeOut": True,
    "hasInPoint": False,
    "hasOutPoint": False,
    "autoInPointFound": False,
    "autoOutPointFound": False,
    "autoInPointActivated": False,
    "autoOutPointActivated": False,
    "inPointInSeconds": 0.0,
    "outPointInSeconds": 0.0,
    "autoInPointInSeconds": 0.0,
    "autoOutPointInSeconds": 0.0,
    "introDurationInSeconds": 0.0,
    "durationInSeconds": 30.0,
    "mediaDurationInSeconds": 30.0,
    "startOffset": 0.0,
    "volume": 1.0,
    "averageAudioLevel": 0.0,
    "isLooping": True,
    "title": "jingle",
    "year": 0,
    "finderLabelIndex": 0,
    "iTunesRating": 0,
    "validationStatus": 0,
    "mediaItemUniqueID": "",
}

root = {
    "loop": True,
    "chain": False,
    "autoChain": False,
    "fadeOtherDocuments": True,
    "configuredOutputUniqueID": "OUT-A",
    "configuredOutputBUniqueID": "",
    "volumeInDecibels": -6.0199999809265137,
    "uniqueID": "PLAYLIST-0001",
    "randomContentsFolderPath": "/music/random",
    "useRandomContents": True,
    "clips": [full_clip, "not a clip", plain_clip],
}

with open("golden.ombrelplaylist", "wb") as f:
    plistlib.dump(root, f, fmt=plistlib.FMT_XML, sort_keys=True)

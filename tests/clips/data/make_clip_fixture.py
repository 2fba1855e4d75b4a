#!/usr/bin/env python3
"""Writes SoundClipDictionary.xml: the stored dictionary form of one clip, written by Python's plistlib
(an independent writer), with every key of the clip dictionary in its exact kind."""
import datetime
import plistlib
from pathlib import Path

clip = {
    "isComplete": True,
    "fadeOutLimit": "Always",
    "fadeOutDuration": 25.0,
    "fadeInDuration": 1.5,
    "limitFromEnd": 40.0,
    "uniqueID": "6F1C2B9E-0D3A-4C55-9E1B-2A7D4E8F0C11",
    "mediaFilePath": "/nonexistent/Music/Jingle One.wav",
    "mediaFileBookmarkData": b"book\x00\x00\x00\x00mark\x00\x00\x00\x00foreign bookmark bytes",
    "displayName": "Jingle One",
    "mediaLastModificationDate": datetime.datetime(2024, 5, 3, 7, 0, 0),
    "useDefaultFadeOut": False,
    "hasInPoint": True,
    "hasOutPoint": True,
    "autoInPointFound": True,
    "autoOutPointFound": True,
    "autoInPointActivated": True,
    "autoOutPointActivated": False,
    "inPointInSeconds": 1.25,
    "outPointInSeconds": 181.5,
    "autoInPointInSeconds": 0.75,
    "autoOutPointInSeconds": 183.0,
    "inPointAsString": "00:00:01.2",
    "outPointAsString": "00:03:01.5",
    "introDurationInSeconds": 12.5,
    "introDurationAsString": "00:00:12.5",
    "durationAsString": "00:03:00.2",
    "iTunesUniqueID": "A1B2C3D4E5F60718",
    "mediaDurationAsString": "00:03:05.0",
    "durationInSeconds": 180.25,
    "mediaDurationInSeconds": 185.0,
    "startOffset": 0.5,
    "volume": 0.8,
    "averageAudioLevel": 0.42,
    "isLooping": True,
    "title": "Jingle Ünë",
    "album": "Station Sounds",
    "artist": "Heartbeat",
    "year": 2019,
    "finderLabelIndex": 0,
    "iTunesRating": 80,
    "validationStatus": 2,
    "relativeStartTimeAsString": "00:10:00.0",
    "MIDINote": 60,
    "MIDIChannel": 3,
    "MIDISourceName": "Launch Control",
    "mediaItemUniqueID": "ABCD-EF12-GH34-IJ56-KL78-0000",
}

out = Path(__file__).with_name("SoundClipDictionary.xml")
out.write_bytes(plistlib.dumps(clip, fmt=plistlib.FMT_XML, sort_keys=True))

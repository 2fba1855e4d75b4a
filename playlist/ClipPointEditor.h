// The edits of a clip's points, fades and level that playlist rows, the clip inspector and the waveform
// keys share, and which of its points the rows show. Pure over one clip; main thread.
#pragma once

#include "clips/SoundClip.h"

#include <optional>

class ClipPointEditor {
public:
    // What the waveform views get after a waveform key: their new in and out markers, and whether the
    // intro marker went back to 0.
    struct WaveformMarkers {
        double in = 0.0;
        double out = 0.0;
        bool introCleared = false;
    };
    // Keys "i" and "o" at position p, with the in and out markers the views show now. A new in point lies
    // at least 1 s before the out point, a new out point at least 1 s after the in point; a key past the
    // other point moves that point instead.
    // Every point they set lies inside the media; isPointPosition answers whether p is a place in it (a
    // view's placeholder for no position, before a pre-listen has one, is not).
    static bool isPointPosition(const SoundClip& clip, double p);
    static WaveformMarkers setInPointAt(SoundClip& clip, double p, double viewIn, double viewOut);
    static WaveformMarkers setOutPointAt(SoundClip& clip, double p, double viewIn, double viewOut);
    // Key "n": the intro point at p, unchecked.
    static void setIntroPointAt(SoundClip& clip, double p);

    // A typed in or out point (an entry that does not parse counts as 0), cut to the media's length. An in
    // point past the end bound, or an out point before the start bound, makes the two points change
    // places; both stay inside the media. Each answers whether the clip's stored points changed, so that
    // the caller marks the document edited.
    static bool setInPointFromText(SoundClip& clip, const QString& text);
    static bool setOutPointFromText(SoundClip& clip, const QString& text);
    // The inspector's clear buttons: the manual and the automatic point both off.
    static bool resetInPoint(SoundClip& clip);
    static bool resetOutPoint(SoundClip& clip);

    // Fade fields show tenths of a second; the clip keeps its fade-in in seconds.
    static void setFadeInFromField(SoundClip& clip, double tenths) { clip.setFadeInDuration(tenths / 10.0); }
    // The clip's own fade-out, always used.
    static void setFadeOutFromField(SoundClip& clip, double tenths);
    static double fadeInFieldValue(const SoundClip& clip) { return clip.fadeInDuration() * 10.0; }

    // Where the rows and the inspector put the markers, and which icons and fields they show.
    struct PointDisplay {
        bool inShown = false;
        bool inAutomatic = false;
        double in = 0.0;
        bool outShown = false;
        bool outAutomatic = false;
        double out = 0.0;
        double nextIn = 0.0; // the next clip's in marker in the detail view
    };
    // autoChain: automatic points count only when the playlist uses them (the inspector passes true).
    // Without an out point the marker stands at the media's end, or at the clip's length when automatic
    // points count (or always, with lengthFallback).
    static PointDisplay displayedPoints(SoundClip& clip, SoundClip* next, bool autoChain,
                                        bool lengthFallback);
    // The next clip's in point for the segue drawing, whatever the playlist's auto-chain option.
    static double nextClipInPoint(const SoundClip& next);

    // The bounds of typed points: the effective out point (or the clip's length) and in point (or 0). The
    // end bound is also where a clip ends for the zoom to its end.
    static double endBound(SoundClip& clip);
    static double startBound(const SoundClip& clip);
};

/*
 * Turns waveform keys and typed text into a clip's in, out and intro points, and works out where
 * the markers stand. Keys start from the positions the views show and hand back the new ones,
 * while typed points are checked against the clip's own bounds. Both paths cut in and out points
 * to the media with insideMedia. Nothing is kept between calls: the state lives in the clip, and
 * the text and reset edits compare a snapshot before and after to report a change.
 */
#include "ClipPointEditor.h"

#include "PlaylistPlayback.h"

#include "ui/TimeFormatter.h"

#include <algorithm>
#include <cmath>

namespace {

double parsedSeconds(const QString& text) {
    QVariant value;
    if (!TimeFormatter().getObjectValue(&value, text))
        return 0.0;
    return value.toDouble();
}

// A point kept inside the media; an unknown length bounds nothing.
double insideMedia(const SoundClip& clip, double seconds) {
    // With a length of 180, 200 becomes 180 and -3 becomes 0; with a length of 0, 200 stays 200.
    const double length = clip.mediaDurationInSeconds();
    return std::max(0.0, length > 0.0 ? std::min(seconds, length) : seconds);
}

} // namespace

bool ClipPointEditor::isPointPosition(const SoundClip& clip, double p) {
    // The clamp leaves a position inside the media unchanged, both ends included. The finite test
    // is needed because an unknown length would let infinity through.
    return std::isfinite(p) && insideMedia(clip, p) == p;
}

ClipPointEditor::WaveformMarkers ClipPointEditor::setInPointAt(SoundClip& clip, double p, double viewIn,
                                                               double viewOut) {
    WaveformMarkers markers{viewIn, viewOut, false};
    // This runs before the branch, so an intro shorter than p is dropped even when the key ends up
    // moving the out point.
    if (p > clip.introDurationInSeconds()) {
        clip.setIntroDurationInSeconds(0.0);
        markers.introCleared = true;
    }
    if (p <= viewOut) {
        // With viewOut 10, a key at 9.6 gives 9 and a key at 4 stays at 4.
        const double in = insideMedia(clip, viewOut - p < 1.0 ? viewOut - 1.0 : p);
        markers.in = in;
        clip.setHasInPoint(true);
        clip.setInPointInSeconds(in);
    } else {
        // Past the out point: the out point follows the pointer and becomes a manual one, so that what
        // the views show is what plays.
        const double out = insideMedia(clip, p - viewOut < 1.0 ? viewOut + 1.0 : p);
        markers.out = out;
        clip.setHasOutPoint(true);
        clip.setOutPointInSeconds(out);
    }
    return markers;
}

ClipPointEditor::WaveformMarkers ClipPointEditor::setOutPointAt(SoundClip& clip, double p, double viewIn,
                                                                double viewOut) {
    WaveformMarkers markers{viewIn, viewOut, false};
    if (p < clip.introDurationInSeconds()) {
        clip.setIntroDurationInSeconds(0.0);
        markers.introCleared = true;
    }
    if (p >= viewIn) {
        const double out = insideMedia(clip, p - viewIn < 1.0 ? viewIn + 1.0 : p);
        markers.out = out;
        clip.setHasOutPoint(true);
        clip.setOutPointInSeconds(out);
    } else {
        // With viewIn 20, a key at 19.5 moves the in point to 19 and a key at 12 moves it to 12.
        const double in = insideMedia(clip, viewIn - p < 1.0 ? viewIn - 1.0 : p);
        markers.in = in;
        clip.setHasInPoint(true);
        clip.setInPointInSeconds(in);
    }
    return markers;
}

void ClipPointEditor::setIntroPointAt(SoundClip& clip, double p) {
    clip.setIntroDurationInSeconds(p);
}

double ClipPointEditor::endBound(SoundClip& clip) {
    if (clip.hasOutPoint())
        return clip.outPointInSeconds();
    // A manual out point wins; an automatic one counts only when it is both switched on and found.
    if (clip.autoOutPointActivated() && clip.autoOutPointFound())
        return clip.autoOutPointInSeconds();
    return clip.durationInSeconds();
}

double ClipPointEditor::startBound(const SoundClip& clip) {
    return PlaylistPlayback::startPointOfClip(clip);
}

namespace {
// The stored fields that typing or clearing a point may change.
struct StoredPoints {
    // Values are compared exactly, flags included: typing the time an automatic point already has
    // still counts as a change, because the manual flag goes on.
    bool hasIn, hasOut, autoIn, autoOut;
    double in, out;
    bool operator==(const StoredPoints&) const = default;
};
StoredPoints storedPoints(const SoundClip& clip) {
    return {clip.hasInPoint(),           clip.hasOutPoint(),
            clip.autoInPointActivated(), clip.autoOutPointActivated(),
            clip.inPointInSeconds(),     clip.outPointInSeconds()};
}
} // namespace

// A typed point is cut to the media first, whichever field it is typed in: a point past the file's end
// would leave a clip that counts down time it never plays.
bool ClipPointEditor::setInPointFromText(SoundClip& clip, const QString& text) {
    const StoredPoints before = storedPoints(clip);
    // Bound and value are both worked out before the first setter runs, so they describe the clip
    // as it was.
    const double bound = insideMedia(clip, endBound(clip));
    const double value = insideMedia(clip, parsedSeconds(text));
    clip.setHasInPoint(true);
    // With 60 s of media and the end bound at 30, typing 45 gives in 30 and out 45, and the out
    // point becomes manual. Equal values are accepted, as typing keeps no 1 s gap.
    if (value <= bound) {
        clip.setInPointInSeconds(value);
    } else {
        clip.setInPointInSeconds(bound);
        clip.setHasOutPoint(true);
        clip.setOutPointInSeconds(value);
    }
    return storedPoints(clip) != before;
}

bool ClipPointEditor::setOutPointFromText(SoundClip& clip, const QString& text) {
    const StoredPoints before = storedPoints(clip);
    const double value = insideMedia(clip, parsedSeconds(text));
    const double bound = insideMedia(clip, startBound(clip));
    clip.setHasOutPoint(true);
    if (value >= bound) {
        clip.setOutPointInSeconds(value);
    } else {
        clip.setOutPointInSeconds(bound);
        clip.setHasInPoint(true);
        clip.setInPointInSeconds(value);
    }
    return storedPoints(clip) != before;
}

bool ClipPointEditor::resetInPoint(SoundClip& clip) {
    const StoredPoints before = storedPoints(clip);
    clip.setHasInPoint(false);
    clip.setAutoInPointActivated(false);
    clip.setInPointInSeconds(0.0);
    return storedPoints(clip) != before;
}

bool ClipPointEditor::resetOutPoint(SoundClip& clip) {
    const StoredPoints before = storedPoints(clip);
    clip.setHasOutPoint(false);
    clip.setAutoOutPointActivated(false);
    // The stored value returns to the media's length, so a clip whose out point was already off
    // still reports a change if another value was left there.
    clip.setOutPointInSeconds(clip.mediaDurationInSeconds());
    return storedPoints(clip) != before;
}

void ClipPointEditor::setFadeOutFromField(SoundClip& clip, double tenths) {
    clip.setUseDefaultFadeOut(false);
    clip.setFadeOutMode(QStringLiteral("Always"));
    // Passed on in tenths as typed, unlike the fade-in, which is divided by 10 first.
    clip.setFadeOutDuration(tenths);
}

double ClipPointEditor::nextClipInPoint(const SoundClip& next) {
    if (next.hasInPoint())
        return next.inPointInSeconds();
    if (next.autoInPointActivated() && next.autoInPointFound())
        return next.autoInPointInSeconds();
    return 0.0;
}

ClipPointEditor::PointDisplay ClipPointEditor::displayedPoints(SoundClip& clip, SoundClip* next,
                                                               bool autoChain, bool lengthFallback) {
    PointDisplay d;
    if (clip.hasInPoint()) {
        d.inShown = true;
        d.in = clip.inPointInSeconds();
    } else if (autoChain && clip.autoInPointActivated() && clip.autoInPointFound()) {
        d.inShown = d.inAutomatic = true;
        d.in = clip.autoInPointInSeconds();
    }
    if (next) {
        if (next->hasInPoint())
            d.nextIn = next->inPointInSeconds();
        else if (autoChain && next->autoInPointActivated() && next->autoInPointFound())
            d.nextIn = next->autoInPointInSeconds();
    }
    if (clip.hasOutPoint()) {
        d.outShown = true;
        d.out = clip.outPointInSeconds();
    } else if (autoChain && clip.autoOutPointActivated() && clip.autoOutPointFound()) {
        d.outShown = d.outAutomatic = true;
        d.out = clip.autoOutPointInSeconds();
    } else {
        // outShown stays false here: the marker gets a position although the clip has no out point
        // to show.
        d.out = autoChain || lengthFallback ? clip.durationInSeconds() : clip.mediaDurationInSeconds();
    }
    return d;
}

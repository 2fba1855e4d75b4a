/*
 * Turns a clip's status codes, volume and file path into what its row shows, without touching a
 * widget or keeping state. status() gives the badge and contour, gradient() the background, and
 * both are ladders in which the first matching test wins, so the order of the tests is itself the
 * rule. They read the same playback and validation codes, so a code with a new meaning has to be
 * handled in both.
 */
#include "PlaylistRowAppearance.h"

#include "core/DecibelConverter.h"

#include <QFileInfo>

PlaylistRowAppearance::Status PlaylistRowAppearance::status(int playbackStatus, int fadeStatus,
                                                            int validationStatus, bool accessDenied,
                                                            bool outputIsRunning) {
    // A fault outranks playback: a clip with validationStatus 1 that is still playing or fading
    // shows as offline.
    if (validationStatus == 1 || validationStatus == 3 || accessDenied)
        return {Badge::Offline, Contour::Red};
    // With the output stopped a fade counts like playing: fadeStatus 1 with playbackStatus 0 also
    // ends here, not at the fade badges below.
    if (!outputIsRunning && (fadeStatus != 0 || playbackStatus == 2))
        return {Badge::Paused, Contour::Red};
    if (fadeStatus == 2)
        return {Badge::FadeOut, Contour::Green};
    if (fadeStatus == 1)
        return {Badge::FadeIn, Contour::Green};
    // A fade with another code keeps the green contour but has no badge, whatever the playback
    // status.
    if (fadeStatus != 0)
        return {Badge::None, Contour::Green};
    switch (playbackStatus) {
    case 1:
        return {Badge::Paused, Contour::Orange};
    case 2:
        return {Badge::Playing, Contour::Green};
    case 3:
        return {Badge::Offline, Contour::Red};
    default:
        return {Badge::None, Contour::Gray};
    }
}

bool PlaylistRowAppearance::isPlayed(int row, int indexOfPlayingClip, bool chain, bool playlistIsPlaying,
                                     bool selected) {
    // With clip 4 on air, rows 0 to 3 count as played and row 4 does not; an index of -1 marks no
    // row.
    return indexOfPlayingClip > row && chain && playlistIsPlaying && !selected;
}

PlaylistRowAppearance::Gradient PlaylistRowAppearance::gradient(int playbackStatus, int validationStatus,
                                                                bool selected, bool outputIsRunning) {
    // Selection hides even an invalid clip's background; the badge from status() still tells of
    // the fault.
    if (selected)
        return Gradient::Selected;
    if (validationStatus == 1 || validationStatus == 3)
        return Gradient::Invalid;
    if (!outputIsRunning && playbackStatus == 2)
        return Gradient::Pause;
    switch (playbackStatus) {
    case 1:
        return Gradient::Pause;
    case 2:
        return Gradient::Play;
    case 3:
        return Gradient::Invalid;
    default:
        return Gradient::Stop;
    }
}

double PlaylistRowAppearance::gradientAlpha(bool isKeyWindow, bool alreadyPlayed) {
    // A played row outside the key window ends at 0.5 / 2 = 0.25.
    const double alpha = alreadyPlayed ? 0.5 : 1.0;
    return isKeyWindow ? alpha : alpha / 2.0;
}

std::optional<QString> PlaylistRowAppearance::speakerImageName(double volume) {
    if (volume == 0.0)
        return QStringLiteral("clipvolume_speaker-Zero");
    // Each range includes its upper bound, so 0.5 is still "min" and 0.7 still "middle", with no
    // gap between them.
    if (volume > 0.0 && volume <= 0.5)
        return QStringLiteral("clipvolume_speaker-min");
    if (volume > 0.5 && volume <= 0.7)
        return QStringLiteral("clipvolume_speaker-middle");
    if (volume > 0.7 && volume < 1.0)
        return QStringLiteral("clipvolume_speaker-max");
    if (volume == 1.0)
        return QString();
    return std::nullopt;
}

QString PlaylistRowAppearance::decibelText(double volume) {
    if (volume >= 1.0)
        return QString();
    return QString::asprintf("%0.1f", DecibelConverter::decibelValueForAmplitudeRatio(volume));
}

QString PlaylistRowAppearance::title(const QString& clipTitle, const QString& mediaFilePath,
                                     bool useFileNameForTitle) {
    // completeBaseName() cuts at the last dot only: "Intro.v2.wav" becomes "Intro.v2".
    return useFileNameForTitle ? QFileInfo(mediaFilePath).completeBaseName() : clipTitle;
}

QString PlaylistRowAppearance::badgeImageName(Badge badge) {
    switch (badge) {
    case Badge::Offline:
        return QStringLiteral("Offline");
    case Badge::FadeOut:
        return QStringLiteral("FadeOut");
    case Badge::FadeIn:
        return QStringLiteral("FadeIn");
    case Badge::Paused:
        return QStringLiteral("Paused");
    case Badge::Playing:
        return QStringLiteral("Playing");
    case Badge::None:
        break;
    }
    return QString();
}

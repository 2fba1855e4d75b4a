// How a playlist row shows its clip's state: badge, contour and background, dimming of played rows, the
// volume icon and the dB text, the title. Pure; the row widget draws what it says.
#pragma once

#include <QString>

#include <optional>

class SoundClip;

class PlaylistRowAppearance {
public:
    enum class Badge { None, Offline, FadeOut, FadeIn, Paused, Playing };
    enum class Contour { Gray, Green, Red, Orange, Selected };
    enum class Gradient { Stop, Pause, Play, Invalid, Selected };

    struct Status {
        Badge badge = Badge::None;
        Contour contour = Contour::Gray;
    };
    // A clip on air whose output does not play out is held: the paused badge in the fault's red.
    static Status status(int playbackStatus, int fadeStatus, int validationStatus, bool accessDenied,
                         bool outputIsRunning = true);

    // A row above the clip on air of a chained playlist that plays, unless selected.
    static bool isPlayed(int row, int indexOfPlayingClip, bool chain, bool playlistIsPlaying, bool selected);

    static Gradient gradient(int playbackStatus, int validationStatus, bool selected,
                             bool outputIsRunning = true);
    // Alpha of the background: half for played rows, halved again outside the key window.
    static double gradientAlpha(bool isKeyWindow, bool alreadyPlayed);

    // The volume icon's image name: empty at exactly full level (no icon); nothing for values outside
    // 0 to 1 (the icon stays as it is).
    static std::optional<QString> speakerImageName(double volume);
    // The dB text beside the gain, empty at full level and above (its label hidden then).
    static QString decibelText(double volume);

    // The title: the file's name without extension when titles come from file names, else the clip's.
    static QString title(const QString& clipTitle, const QString& mediaFilePath, bool useFileNameForTitle);

    static QString badgeImageName(Badge badge);
};

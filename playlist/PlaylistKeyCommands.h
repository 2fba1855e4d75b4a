// The playlist window's own keys: what a key that no view took does. Pure.
#pragma once

#include <QList>
#include <QString>

class PlaylistKeyCommands {
public:
    enum class Command {
        None,
        AddClips,
        OpenOutputMenu,
        ToggleLoop,
        ToggleChain,
        ToggleWaveforms,
        ToggleDuck,
        Stop,
        Pause,
        SetInPoint,
        SetIntroPoint,
        SetOutPoint,
        PlayOrPause,         // Space: resumes or pauses the window's playback
        PlaySelectedOrPause, // Option-Space
        PlayNext,
        PlayPrevious
    };
    enum class Key { Other, Return, Space, Left, Right };

    // text: the key's characters without modifiers (a shifted letter is another character). option is
    // Alt here, command is Control.
    static Command commandForKey(Key key, const QString& text, bool option, bool command);

    // What Space does with the window's instances (their players' states: 2 playing, 1 paused), taken in
    // order: none at all plays; the first playing or paused one pauses or resumes; else nothing.
    enum class SpaceAction { Play, Pause, Nothing };
    static SpaceAction spaceAction(const QList<int>& playerStates);
};

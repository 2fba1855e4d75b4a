/*
 * Maps a key press to a window command, and the players' states to what Space does. The key tests
 * run top down and the first match wins, so their order is part of the behaviour.
 */
#include "PlaylistKeyCommands.h"

PlaylistKeyCommands::Command PlaylistKeyCommands::commandForKey(Key key, const QString& text, bool option,
                                                                bool command) {
    if (option && text == QLatin1String("a"))
        return Command::AddClips;
    if (option && key == Key::Return)
        return Command::OpenOutputMenu;
    if (option && text == QLatin1String("l"))
        return Command::ToggleLoop;
    if (option && text == QLatin1String("c"))
        return Command::ToggleChain;
    // Must stay ahead of the plain "i" test below, which ignores modifiers and would turn
    // Control-I into SetInPoint.
    if (command && text == QLatin1String("i"))
        return Command::ToggleWaveforms;
    if (text == QLatin1String("d"))
        return Command::ToggleDuck;
    if (text == QLatin1String("k"))
        return Command::Stop;
    if (text == QLatin1String("p"))
        return Command::Pause;
    if (text == QLatin1String("i"))
        return Command::SetInPoint;
    if (text == QLatin1String("n"))
        return Command::SetIntroPoint;
    if (text == QLatin1String("o"))
        return Command::SetOutPoint;
    if (key == Key::Space)
        return option ? Command::PlaySelectedOrPause : Command::PlayOrPause;
    if (command && key == Key::Right)
        return Command::PlayNext;
    if (command && key == Key::Left)
        return Command::PlayPrevious;
    return Command::None;
}

// The first state of 1 or 2 decides and later ones are not looked at: 0, 1, 2 gives Play, while 0,
// 0 gives Nothing.
PlaylistKeyCommands::SpaceAction PlaylistKeyCommands::spaceAction(const QList<int>& playerStates) {
    if (playerStates.isEmpty())
        return SpaceAction::Play;
    for (int state : playerStates) {
        if (state == 2)
            return SpaceAction::Pause;
        if (state == 1)
            return SpaceAction::Play;
    }
    return SpaceAction::Nothing;
}

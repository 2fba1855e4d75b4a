// The user's standard folders (XDG), read from the environment at every call so tests can move HOME.
// Preferences -> configHome, Application Support -> dataHome, Caches -> cacheHome, Logs -> stateHome.
#pragma once

#include <QString>

namespace platform {

class StandardPaths {
public:
    static QString home();
    static QString configHome(); // $XDG_CONFIG_HOME, default ~/.config
    static QString dataHome();   // $XDG_DATA_HOME, default ~/.local/share
    static QString cacheHome();  // $XDG_CACHE_HOME, default ~/.cache
    static QString stateHome();  // $XDG_STATE_HOME, default ~/.local/state

    // "Velmoria Ombrel Data" in the home folder.
    static QString ombrelDataFolder();
};

} // namespace platform

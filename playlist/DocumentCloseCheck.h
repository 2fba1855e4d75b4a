// The close guard of playlist and preset documents: a warning before interrupting the operator's playback,
// then the review of unsaved changes; nothing while quitting, whose own review has run. Main thread.
#pragma once

namespace platform {
class Document;
}
class QString;

class DocumentCloseCheck {
public:
    // False keeps the document open. `fileFilter` names the kind in the save panel, e.g. "Playlists (*.x)".
    static bool canClose(platform::Document& document, const QString& extension, const QString& fileFilter);
};

// Resumes the playlists that were playing at the last quit: one restart file per playlist in the
// "PlaybackPositions" folder names the playlist's file and its position. Each file is used once. Main thread.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace platform {
class Document;
class DocumentController;
} // namespace platform

class PlaybackResumer {
public:
    using OpenCompletion = std::function<void(platform::Document* document)>;
    using Opener = std::function<void(const QUrl& url, OpenCompletion completion)>;
    using Starter = std::function<void(platform::Document* document, double position)>;
    using Logger = std::function<void(const QString& line)>;

    // Opens the playlist of every restart file in the folder and starts it at its position; deletes each
    // file right after its open request, and a file that names no local playlist at once. Returns the
    // number of open requests.
    static int resumePlayback(const QString& folder, const Opener& open, const Starter& start,
                              const Logger& log);
    // The application's form: opens through the document controller, starts playlists only.
    static int resumePlayback(const QString& folder, platform::DocumentController& controller);
};

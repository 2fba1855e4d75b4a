// What preset windows use of the application around them: the clip information database, the clip
// inspector, the pre-listen output, MIDI learning and feedback, and the Stream Deck keys. The program
// installs them at launch; each is optional and windows do without a missing one. Main thread.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ClipInfoDatabase;
class PresetClipInspector;
class QWidget;

struct PresetWindowServices {
    ClipInfoDatabase* clipInfoDatabase = nullptr;
    // The playlists' inspector when none is given.
    std::function<std::unique_ptr<PresetClipInspector>()> makeClipInspector;
    // Whether the pre-listen output's first player plays (the inspector's position is then the playback's).
    std::function<bool()> isPreListening;

    // Starts learning a binding of the item to the target, with the indicator at the rectangle of the view.
    std::function<void(QWidget* view, const QRect& rect, const QString& targetUniqueID,
                       const QString& itemUniqueID, int targetType)>
        learnNewMIDIMapping;
    // Feedback to the controllers bound to the item (value 0 to 1).
    std::function<void(const QString& itemUniqueID, const QString& targetUniqueID, double value)>
        sendMIDIFeedback;

    // The application actions of the Stream Deck (selector name and parameter) and the status setter.
    using StreamDeckAction = std::pair<QString, std::optional<QString>>;
    std::function<QList<StreamDeckAction>()> streamDeckActions;
    std::function<void(int status, const QString& selectorName, const std::optional<QString>& parameter)>
        setStreamDeckKeyStatus;

    static PresetWindowServices& shared() {
        static PresetWindowServices services;
        return services;
    }
};

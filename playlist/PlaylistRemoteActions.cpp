/*
 * Turns MIDI events and Stream Deck key presses into calls on the playlist's playback and its
 * view. MIDI goes from item ID to handler name to method, while a Stream Deck key arrives with the
 * handler name itself. Both paths return false for a name they don't know. MIDI transport commands
 * pass through one function that records the request and alerts other playlists, whereas the
 * Stream Deck transport keys call the playback directly. Playback is confined to the main thread,
 * so calls must come in there.
 */
#include "PlaylistRemoteActions.h"

#include "PlaylistDocument.h"
#include "PlaylistPlayback.h"
#include "PlaylistPlaybackView.h"

#include <QHash>

#include <algorithm>

namespace {

using Method = void (PlaylistRemoteActions::*)();

struct NamedMethod {
    const char* name;
    Method method;
};

// Keys are the ControlTag numbers as text. The transport control has one tag for five segments, so
// its keys add the segment: "1004:3" is Play, matching PlayRequest = 3. A bare "1004" has no
// entry.
const QHash<QString, QString>& midiSelectors() {
    static const QHash<QString, QString> table{
        {QStringLiteral("1001"), QStringLiteral("chainMIDIEvent")},
        {QStringLiteral("1002"), QStringLiteral("autoChainMIDIEvent")},
        {QStringLiteral("1003"), QStringLiteral("loopMIDIEvent")},
        {QStringLiteral("1004:0"), QStringLiteral("skipToPreviousMIDIEvent")},
        {QStringLiteral("1004:1"), QStringLiteral("stopMIDIEvent")},
        {QStringLiteral("1004:2"), QStringLiteral("pauseResumeMIDIEvent")},
        {QStringLiteral("1004:3"), QStringLiteral("playMIDIEvent")},
        {QStringLiteral("1004:4"), QStringLiteral("skipToNextMIDIEvent")},
        {QStringLiteral("1005"), QStringLiteral("duckMIDIEvent")},
        {QStringLiteral("1006"), QStringLiteral("volumeMIDIEvent")},
        {QStringLiteral("1007"), QStringLiteral("microphoneMIDIEvent")},
        {QStringLiteral("1008"), QStringLiteral("fadeOtherDocumentsMIDIEvent")},
    };
    return table;
}

// Each name must match a value in midiSelectors() letter for letter, or the event is looked up but
// never run. volumeMIDIEvent is left out because it takes a parameter and so doesn't fit the
// Method type; receiveMIDIEvent calls it by hand.
constexpr NamedMethod kMIDIMethods[] = {
    {"chainMIDIEvent", &PlaylistRemoteActions::chainMIDIEvent},
    {"autoChainMIDIEvent", &PlaylistRemoteActions::autoChainMIDIEvent},
    {"loopMIDIEvent", &PlaylistRemoteActions::loopMIDIEvent},
    {"skipToPreviousMIDIEvent", &PlaylistRemoteActions::skipToPreviousMIDIEvent},
    {"stopMIDIEvent", &PlaylistRemoteActions::stopMIDIEvent},
    {"pauseResumeMIDIEvent", &PlaylistRemoteActions::pauseResumeMIDIEvent},
    {"playMIDIEvent", &PlaylistRemoteActions::playMIDIEvent},
    {"skipToNextMIDIEvent", &PlaylistRemoteActions::skipToNextMIDIEvent},
    {"duckMIDIEvent", &PlaylistRemoteActions::duckMIDIEvent},
    {"microphoneMIDIEvent", &PlaylistRemoteActions::microphoneMIDIEvent},
    {"fadeOtherDocumentsMIDIEvent", &PlaylistRemoteActions::fadeOtherDocumentsMIDIEvent},
};

// streamDeckJump is missing here for the same reason: it takes a parameter, and
// performStreamDeckAction handles it before searching this table.
constexpr NamedMethod kStreamDeckMethods[] = {
    {"streamDeckUp", &PlaylistRemoteActions::streamDeckUp},
    {"streamDeckDown", &PlaylistRemoteActions::streamDeckDown},
    {"streamDeckPlay", &PlaylistRemoteActions::streamDeckPlay},
    {"streamDeckPause", &PlaylistRemoteActions::streamDeckPause},
    {"streamDeckStop", &PlaylistRemoteActions::streamDeckStop},
    {"streamDeckSkipToPrevious", &PlaylistRemoteActions::streamDeckSkipToPrevious},
    {"streamDeckSkipToNext", &PlaylistRemoteActions::streamDeckSkipToNext},
    {"streamDeckChainMode", &PlaylistRemoteActions::streamDeckChainMode},
    {"streamDeckLoopMode", &PlaylistRemoteActions::streamDeckLoopMode},
    {"streamDeckAutoChainMode", &PlaylistRemoteActions::streamDeckAutoChainMode},
    {"streamDeckFadeOtherDocuments", &PlaylistRemoteActions::streamDeckFadeOtherDocuments},
    {"streamDeckMicrophone", &PlaylistRemoteActions::streamDeckMicrophone},
};

// Key names may come with the trailing colon of a method that takes a parameter.
QString bareName(const QString& selectorName) {
    // Drops one colon at most: "streamDeckJump:" becomes "streamDeckJump", and a name without a
    // colon is returned unchanged.
    return selectorName.endsWith(QLatin1Char(':')) ? selectorName.chopped(1) : selectorName;
}

} // namespace

// Both pointers are used later without a null check, so they must stay valid for as long as
// actions can arrive.
PlaylistRemoteActions::PlaylistRemoteActions(PlaylistPlayback* playback, PlaylistPlaybackView* view)
    : mPlayback(playback), mView(view) {}

QString PlaylistRemoteActions::selectorForMIDIItem(const QString& itemUniqueID) {
    // An unknown ID gives an empty string, which receiveMIDIEvent takes as "not ours".
    return midiSelectors().value(itemUniqueID);
}

bool PlaylistRemoteActions::receiveMIDIEvent(const QString& itemUniqueID, int parameter2) {
    const QString name = selectorForMIDIItem(itemUniqueID);
    if (name.isEmpty())
        return false;
    // Only the fader uses parameter2; the toggles and transport commands below act on every event
    // whatever its value.
    if (name == QLatin1String("volumeMIDIEvent")) {
        volumeMIDIEvent(parameter2);
        return true;
    }
    for (const NamedMethod& m : kMIDIMethods)
        if (name == QLatin1String(m.name)) {
            (this->*m.method)();
            return true;
        }
    return false;
}

// A MIDI toggle acts as a click on its button: the button's own feedback goes back to the controllers.
void PlaylistRemoteActions::chainMIDIEvent() {
    mPlayback->chainControlPushed(true);
}

void PlaylistRemoteActions::autoChainMIDIEvent() {
    mPlayback->autoChainControlPushed(true);
}

void PlaylistRemoteActions::loopMIDIEvent() {
    mPlayback->loopControlPushed(true);
}

void PlaylistRemoteActions::fadeOtherDocumentsMIDIEvent() {
    mPlayback->fadeOtherDocumentsPushed(true);
}

void PlaylistRemoteActions::duckMIDIEvent() {
    // Toggles: state 1 goes to 0, which unducks, and any other state goes to 1, which ducks.
    mPlayback->duckButtonPushed(mPlayback->duckButtonState() == 1 ? 0 : 1, true);
}

void PlaylistRemoteActions::microphoneMIDIEvent() {
    mPlayback->microphoneButtonPushed();
}

void PlaylistRemoteActions::transport(int request) {
    // The request is recorded before the action runs, so the playback code called below already
    // sees the new value.
    mPlayback->setLastPlaybackRequest(request);
    switch (request) {
    case PlaylistPlayback::PreviousRequest:
        mPlayback->playPreviousButtonPushed();
        break;
    case PlaylistPlayback::StopRequest:
        mPlayback->stopButtonPushed();
        break;
    case PlaylistPlayback::PauseRequest:
        mPlayback->pauseButtonPushed();
        break;
    case PlaylistPlayback::PlayRequest:
        mPlayback->playButtonPushed();
        break;
    case PlaylistPlayback::NextRequest:
        mPlayback->playNextButtonPushed();
        break;
    default:
        // An unknown request leaves without alerting the other playlists, though it has been
        // recorded by then.
        return;
    }
    // Sent after the action, so that the others are told once this playlist has dealt with the
    // request.
    mPlayback->alertOthersPlaylistForPlaybackChanges();
}

void PlaylistRemoteActions::skipToPreviousMIDIEvent() {
    transport(PlaylistPlayback::PreviousRequest);
}

void PlaylistRemoteActions::stopMIDIEvent() {
    transport(PlaylistPlayback::StopRequest);
}

void PlaylistRemoteActions::pauseResumeMIDIEvent() {
    transport(PlaylistPlayback::PauseRequest);
}

void PlaylistRemoteActions::playMIDIEvent() {
    transport(PlaylistPlayback::PlayRequest);
}

void PlaylistRemoteActions::skipToNextMIDIEvent() {
    transport(PlaylistPlayback::NextRequest);
}

void PlaylistRemoteActions::volumeMIDIEvent(int parameter2) {
    // Keeps the low seven bits, 0 to 127, and spreads them over the fader's scale. With a largest
    // ratio of 2.0, 127 gives 2.0, 64 gives about 1.008 and 0 gives silence. Only the cursor
    // moves; the document keeps its stored volume.
    mView->setFaderRatio((parameter2 & 127) / 127.0 * mView->maxFaderRatio());
    // The level of the fader as it now stands, which keeps within its scale: the top of the controller's
    // travel is the fader's top.
    mPlayback->applyLevelToInstances(mView->faderRatio());
}

int PlaylistRemoteActions::rowCount() const {
    const PlaylistDocument* document = mPlayback->document();
    // The playback holds its document weakly, so it can be gone; that counts as an empty playlist.
    return document ? int(document->playlistItems().size()) : 0;
}

// Returns 0 for an action that is unavailable or unknown, 1 for one that is available or an option
// that is off, and 2 for an option that is on.
int PlaylistRemoteActions::statusOfActionWithSelectorName(const QString& selectorName,
                                                          const std::optional<QString>&) const {
    const QString name = bareName(selectorName);
    const PlaylistDocument* document = mPlayback->document();
    const auto onOff = [](bool on) { return on ? 2 : 1; };
    if (name == QLatin1String("setSelectedPageName") || name == QLatin1String("streamDeckUp") ||
        name == QLatin1String("streamDeckDown"))
        return 1;
    // Available while playing or when there are rows to start from; pause, stop and jump below
    // need something playing.
    if (name == QLatin1String("streamDeckPlay") || name == QLatin1String("streamDeckSkipToPrevious") ||
        name == QLatin1String("streamDeckSkipToNext"))
        return mPlayback->playlistIsPlaying() || rowCount() > 0 ? 1 : 0;
    if (name == QLatin1String("streamDeckPause") || name == QLatin1String("streamDeckStop") ||
        name == QLatin1String("streamDeckJump"))
        return mPlayback->playlistIsPlaying() ? 1 : 0;
    // The option flags below are read from the document, so without one they report 0 rather than
    // "off".
    if (!document)
        return 0;
    if (name == QLatin1String("streamDeckChainMode"))
        return onOff(document->chain());
    if (name == QLatin1String("streamDeckLoopMode"))
        return onOff(document->loop());
    if (name == QLatin1String("streamDeckAutoChainMode"))
        return onOff(document->autoChain());
    if (name == QLatin1String("streamDeckFadeOtherDocuments"))
        return onOff(document->fadeOtherDocuments());
    if (name == QLatin1String("streamDeckMicrophone"))
        return onOff(mPlayback->microphoneIsOpen());
    return 0;
}

bool PlaylistRemoteActions::performStreamDeckAction(const QString& selectorName,
                                                    const std::optional<QString>& parameter) {
    const QString name = bareName(selectorName);
    if (name == QLatin1String("streamDeckJump")) {
        // A missing parameter becomes an empty string, which streamDeckJump reads as an offset of
        // 0.
        streamDeckJump(parameter.value_or(QString()));
        return true;
    }
    for (const NamedMethod& m : kStreamDeckMethods)
        if (name == QLatin1String(m.name)) {
            (this->*m.method)();
            return true;
        }
    return false;
}

void PlaylistRemoteActions::streamDeckUp() {
    const QList<int> selected = mView->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.first();
    // Covers both no selection (-1) and the first row (0): either way row 0 is selected, unless
    // the playlist is empty.
    if (row <= 0) {
        if (rowCount() == 0)
            return;
        mView->selectRow(0);
        mView->scrollRowToVisible(0);
        return;
    }
    mView->selectRow(row - 1);
    // One more row above stays in view, so the operator sees what comes next going up.
    mView->scrollRowToVisible(std::max(0, row - 2));
}

void PlaylistRemoteActions::streamDeckDown() {
    const QList<int> selected = mView->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.first();
    const int last = rowCount() - 1;
    // Also ends the call for an empty playlist, where row and last are both -1.
    if (row >= last)
        return;
    // With no selection the first press picks row 0. From row 3 of 10 it selects row 4 and scrolls
    // row 5 into view; the scroll stops at the last row.
    const int next = row < 0 ? 0 : row + 1;
    mView->selectRow(next);
    mView->scrollRowToVisible(std::min(last, next + 1));
}

void PlaylistRemoteActions::streamDeckPlay() {
    // Set before the command, so that following is already on when playback reacts. The pause and
    // skip keys do the same; stop leaves the setting alone.
    mPlayback->setAutoFollowPlayback(true);
    mPlayback->playButtonPushed();
}

void PlaylistRemoteActions::streamDeckPause() {
    mPlayback->setAutoFollowPlayback(true);
    mPlayback->pauseButtonPushed();
}

void PlaylistRemoteActions::streamDeckStop() {
    mPlayback->stopButtonPushed();
}

void PlaylistRemoteActions::streamDeckSkipToPrevious() {
    mPlayback->setAutoFollowPlayback(true);
    mPlayback->playPreviousButtonPushed();
}

void PlaylistRemoteActions::streamDeckSkipToNext() {
    mPlayback->setAutoFollowPlayback(true);
    mPlayback->playNextButtonPushed();
}

// The keys act without a sender: no MIDI feedback.
void PlaylistRemoteActions::streamDeckChainMode() {
    mPlayback->chainControlPushed(false);
}

void PlaylistRemoteActions::streamDeckLoopMode() {
    mPlayback->loopControlPushed(false);
}

void PlaylistRemoteActions::streamDeckAutoChainMode() {
    mPlayback->autoChainControlPushed(false);
}

void PlaylistRemoteActions::streamDeckFadeOtherDocuments() {
    mPlayback->fadeOtherDocumentsPushed(false);
}

void PlaylistRemoteActions::streamDeckMicrophone() {
    mPlayback->microphoneButtonPushed();
}

// Moves the clip on air by a signed number of seconds. At 12.5 s, "-5" seeks to 7.5 s. At 4 s,
// "-10" would land at -6, so nothing happens.
void PlaylistRemoteActions::streamDeckJump(const QString& parameter) {
    const double position = mPlayback->currentPlayerPosition();
    // The position is -1 when no clip is on air.
    if (position < 0)
        return;
    // Text that isn't a number converts to 0, so the seek goes to the current position.
    const float target = static_cast<float>(position + parameter.toFloat());
    if (target >= 0)
        mPlayback->seekCurrentPlayer(target);
}

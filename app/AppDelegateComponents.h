// The parts of the application controller's launch and quit that other subsystems bring, each called in
// its place in the sequence. The defaults are what exists so far; tests replace them to record the order.
// Main thread.
#pragma once

#include <QString>

class AppDelegate;
class ScheduleWindowController;

class AppDelegateComponents {
public:
    virtual ~AppDelegateComponents() = default;

    // init, in this order, after the data folder path is known.
    virtual void createAudioDevicesController() {}
    virtual void createMusicFoldersViewController() {}
    virtual void createPrelistenController() {}

    // After the main window's set-up: MIDI bindings load and the MIDI controller starts, then the learn
    // popover.
    virtual void initializeMIDIBindingsFromPreferences();
    virtual void createLearnMIDIViewController();

    // Will-finish-launching, after the document controller: the Stream Deck framework with the controller as
    // its delegate; discovery starts here.
    virtual void bindStreamDeck(AppDelegate& delegate);

    // Did-finish-launching.
    virtual void openClipInfoDatabase(const QString& databaseFolder) { Q_UNUSED(databaseFolder); }
    virtual void resumePlayback() {}
    virtual void openNewDocumentIfNeeded() {}
    virtual ScheduleWindowController* makeScheduleWindowController();

    // Quit: first of all the Stream Deck keys are blanked and the framework closes.
    virtual void closeStreamDeck();
    // Quit, after the outputs and the playlist cache: everything else, the MIDI controller closing its
    // connection, then the hash queue.
    virtual void releaseComponents();
};

// The shared document controller: before the unsaved-documents review at quit it asks whether to stop
// the playback the operator started. Main thread only.
#pragma once

#include "platform/DocumentController.h"

class VelmoriaOmbrelDocumentController : public platform::DocumentController {
    Q_OBJECT
public:
    explicit VelmoriaOmbrelDocumentController(QObject* parent = nullptr);

    static VelmoriaOmbrelDocumentController* shared();

    bool isQuitting() const override { return mIsQuitting; }
    void setIsQuitting(bool quitting) { mIsQuitting = quitting; }

    bool reviewUnsavedDocuments(const QString& alertTitle, bool cancellable) override;

    // The first open document whose playback a quit would interrupt (the scheduler's playlists don't count).
    platform::Document* firstPlayingDocument() const;
    // "Warning !" with "Cancel" and "Stop Playback"; true for "Stop Playback".
    static bool confirmStopPlayback();

private:
    bool mIsQuitting = false;
};

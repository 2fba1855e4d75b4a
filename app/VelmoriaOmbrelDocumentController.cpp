/*
 * Puts a playback question in front of the base class's unsaved-documents review and tracks
 * whether a quit is under way. The review goes ahead only once the operator agrees to stop
 * playback, or when there is nothing to ask.
 */
#include "VelmoriaOmbrelDocumentController.h"

#include "app/QTRAlertUtilities.h"

VelmoriaOmbrelDocumentController::VelmoriaOmbrelDocumentController(QObject* parent)
    : platform::DocumentController(parent) {}

VelmoriaOmbrelDocumentController* VelmoriaOmbrelDocumentController::shared() {
    // Null when there is no shared controller or it is of another class.
    return qobject_cast<VelmoriaOmbrelDocumentController*>(sharedDocumentController());
}

platform::Document* VelmoriaOmbrelDocumentController::firstPlayingDocument() const {
    for (platform::Document* document : documents())
        if (document->isPlayingForOperator())
            return document;
    return nullptr;
}

bool VelmoriaOmbrelDocumentController::confirmStopPlayback() {
    const qint64 answer = QTRAlertUtilities::runWarningAlertPanel(
        QStringLiteral("Warning !"),
        QStringLiteral(
            "One or more documents are playing, so quitting will interrupt playback. Are you sure you "
            "want to do this ?"),
        {QStringLiteral("Cancel"), QStringLiteral("Stop Playback")});
    // Cancel is the first button, so any other answer counts as consent.
    return answer != QTRAlertUtilities::FirstButtonReturn;
}

bool VelmoriaOmbrelDocumentController::reviewUnsavedDocuments(const QString& alertTitle, bool cancellable) {
    if (cancellable && firstPlayingDocument() && !confirmStopPlayback()) {
        mIsQuitting = false;
        return false;
    }
    // Set before the base review so that code running during it already sees isQuitting() as true;
    // it stays set after success.
    mIsQuitting = true;
    const bool reviewed = platform::DocumentController::reviewUnsavedDocuments(alertTitle, cancellable);
    // A cancelled review must not leave the flag set, or the next quit would skip the playback question.
    if (!reviewed)
        mIsQuitting = false;
    return reviewed;
}

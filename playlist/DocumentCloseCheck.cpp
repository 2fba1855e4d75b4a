/*
 * Decides whether a document may close, asking the operator where needed. Pending edits are
 * committed first, then come the playback warning, the question about unsaved changes and, if
 * chosen, the save; each step can end the check. It only gives the answer: it neither closes the
 * document nor stops its playback.
 */
#include "DocumentCloseCheck.h"

#include "platform/AlertPresenter.h"
#include "platform/Document.h"
#include "platform/DocumentController.h"
#include "platform/PendingEdits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("DocumentCloseCheck", text);
}

} // namespace

bool DocumentCloseCheck::canClose(platform::Document& document, const QString& extension,
                                  const QString& fileFilter) {
    // A value still being typed counts as an edit: the question knows about it, and a save takes it.
    platform::PendingEdits::commit();
    // At quit the application has asked about playback and unsaved documents already.
    const auto* controller = platform::DocumentController::sharedDocumentController();
    if (controller && controller->isQuitting())
        return true;
    if (document.isPlayingForOperator()) {
        platform::Alert alert;
        alert.messageText = QStringLiteral("Warning !");
        alert.informativeText =
            QStringLiteral("This document is playing, so closing it will interrupt playback. "
                           "Are you sure you want to do this ?");
        alert.buttonTitles = {QStringLiteral("Cancel"), QStringLiteral("Stop Playback")};
        // Answers are indexes into buttonTitles, so the order of the titles decides what 0 means
        // here and in the question below.
        if (platform::AlertPresenter::runModal(alert) == 0)
            return false;
    }
    if (!document.isDocumentEdited())
        return true;
    // The review of unsaved changes, as at quit but for this document alone.
    platform::Alert review;
    review.messageText =
        tr("Do you want to save the changes made to the document “%1”?").arg(document.displayName());
    review.informativeText = tr("Your changes will be lost if you don't save them.");
    review.buttonTitles = {tr("Save"), tr("Don't Save"), tr("Cancel")};
    const int answer = platform::AlertPresenter::runModal(review);
    if (answer == 1)
        return true;
    // Anything but Save or Don't Save keeps the document open.
    if (answer != 0)
        return false;
    QUrl target = document.fileURL();
    // A document without a valid URL needs a place first. The panel suggests the home folder and,
    // for a document named Evening with extension abc, Evening.abc; an empty path means it was
    // cancelled.
    if (!target.isValid()) {
        const QString path = QFileDialog::getSaveFileName(
            nullptr, tr("Save"), QDir::home().filePath(document.displayName() + "." + extension), fileFilter);
        if (path.isEmpty())
            return false;
        target = QUrl::fromLocalFile(path);
    }
    QString error;
    // A failed save keeps the document open, so the changes are still there after the error is
    // shown.
    if (!document.saveToURL(target, &error)) {
        platform::AlertPresenter::runModal({platform::Alert::Style::Critical, error, {}, {tr("OK")}});
        return false;
    }
    return true;
}

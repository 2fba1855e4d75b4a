/*
 * Ties a document's contents to a local file, its edited state and the window controllers that
 * show it. Loading takes bytes from disk and hands them to the subclass's readFromData; saving
 * takes them from dataOfType and replaces the file. The address, type and change count move only
 * after the step before them has succeeded. The edited state is a signed counter, and the
 * controllers are held by pointers that turn null when one is deleted elsewhere.
 */
#include "Document.h"

#include "AtomicFile.h"
#include "RegularFile.h"
#include "WindowController.h"

#include <QFileInfo>

#include <limits>

namespace platform {

namespace {

// As large as a property list the reader takes.
constexpr qint64 kMaximumDocumentBytes = std::numeric_limits<qint32>::max();

} // namespace

Document::Document(QObject* parent) : QObject(parent) {}

Document::~Document() {
    for (const auto& controller : mWindowControllers)
        delete controller.data();
}

// Setting the same address again emits nothing, so a plain save to the current file sends no
// fileURLChanged.
void Document::setFileURL(const QUrl& url) {
    if (url == mFileURL)
        return;
    mFileURL = url;
    emit fileURLChanged(url);
}

QString Document::displayName() const {
    // Only the last extension goes: "show.final.xml" gives "show.final".
    if (mFileURL.isLocalFile())
        return QFileInfo(mFileURL.toLocalFile()).completeBaseName();
    return mDisplayName;
}

bool Document::readFromURL(const QUrl& url, const QString& type, QString* error) {
    // A FIFO or a device named as a document is refused, never waited on nor read without end.
    QString readError = tr("it is not a local file");
    const auto data = url.isLocalFile()
                          ? readRegularFile(url.toLocalFile(), kMaximumDocumentBytes, &readError)
                          : std::nullopt;
    // For an address that isn't local the reader never runs, and the text set above becomes the
    // reason shown.
    if (!data) {
        if (error)
            *error = tr("The document “%1” could not be opened: %2").arg(url.fileName(), readError);
        return false;
    }
    if (!readFromData(*data, type, error))
        return false;
    mFileType = type;
    setFileURL(url);
    mChangeCount = 0;
    return true;
}

bool Document::writeToURL(const QUrl& url, const QString& type, QString* error) const {
    QString dataError;
    const QByteArray data = dataOfType(type, &dataError);
    // Empty data alone is a valid empty file; it takes an error text as well to mean failure.
    if (data.isEmpty() && !dataError.isEmpty()) {
        if (error)
            *error = dataError;
        return false;
    }
    QString writeError;
    if (!url.isLocalFile() ||
        !writeFileAtomically(url.toLocalFile(), data, &writeError, NotRegularFile::Refuse)) {
        if (error)
            *error = tr("The document “%1” could not be saved: %2").arg(url.fileName(), writeError);
        return false;
    }
    return true;
}

bool Document::save(QString* error) {
    if (!mFileURL.isValid()) {
        if (error)
            *error = tr("The document “%1” has no file yet.").arg(displayName());
        return false;
    }
    return saveToURL(mFileURL, error);
}

bool Document::saveToURL(const QUrl& url, QString* error) {
    // The write comes first, so a failed save keeps the old address and the edited mark.
    if (!writeToURL(url, mFileType, error))
        return false;
    setFileURL(url);
    updateChangeCount(ChangeType::Cleared);
    return true;
}

// Done, Cleared, Undone takes the count through 1, 0 and -1: undoing past a save counts as edited,
// as the contents differ from the file. The signal goes out only when the state flips, so a second
// Done in a row, from 1 to 2, emits nothing.
void Document::updateChangeCount(ChangeType change) {
    const bool wasEdited = isDocumentEdited();
    switch (change) {
    case ChangeType::Done:
        ++mChangeCount;
        break;
    case ChangeType::Undone:
        --mChangeCount;
        break;
    case ChangeType::Cleared:
        mChangeCount = 0;
        break;
    }
    for (const auto& controller : mWindowControllers)
        if (controller && controller->isWindowLoaded())
            controller->window()->setWindowModified(isDocumentEdited());
    if (wasEdited != isDocumentEdited())
        emit editedChanged(isDocumentEdited());
}

void Document::addWindowController(WindowController* controller) {
    if (!controller || windowControllers().contains(controller))
        return;
    controller->setDocument(this);
    mWindowControllers << controller;
}

void Document::removeWindowController(WindowController* controller) {
    mWindowControllers.removeAll(controller);
    // A controller already given to another document keeps that one.
    if (controller && controller->document() == this)
        controller->setDocument(nullptr);
}

QList<WindowController*> Document::windowControllers() const {
    QList<WindowController*> controllers;
    for (const auto& controller : mWindowControllers)
        if (controller)
            controllers << controller.data();
    return controllers;
}

void Document::showWindows() {
    for (WindowController* controller : windowControllers())
        controller->showWindow(this);
}

void Document::close() {
    for (WindowController* controller : windowControllers())
        controller->close();
    // Comes last, as a listener may drop the document from its lists and schedule its deletion.
    emit closed(this);
}

} // namespace platform

/*
 * Keeps the list of open documents and carries them from opening through saving to closing.
 * Registered types map a file's extension to a factory; opening makes a document with it, reads
 * the file, and only then adds the document to the list and notes it as recent. A filter on the
 * application turns window activations into a most-recent-first order, kept beside the list and
 * holding only documents that are in it. A document's closed signal takes it out of both and
 * deletes it. The recent files live in a settings file that is read anew for each use.
 */
#include "DocumentController.h"

#include "AlertPresenter.h"
#include "PendingEdits.h"
#include "RegularFile.h"
#include "WindowController.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace platform {

namespace {
// Set by the first controller made and cleared by that same one's destructor, after which the next
// one made takes its place.
DocumentController* sharedController = nullptr;
}

DocumentController::DocumentController(QObject* parent) : QObject(parent) {
    if (!sharedController)
        sharedController = this;
    // Without an application there is no filter, and the activation order changes only through
    // direct calls to noteDocumentActivated.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

DocumentController::~DocumentController() {
    if (sharedController == this)
        sharedController = nullptr;
    // The lists are emptied before the deletions, since windows going away can activate others:
    // the event filter then finds no document instead of one half destroyed.
    const QList<Document*> open = mDocuments;
    mDocuments.clear();
    mActivationOrder.clear();
    qDeleteAll(open);
}

DocumentController* DocumentController::sharedDocumentController() {
    return sharedController;
}

// A name stays unique: registering it again replaces the entry where it stands. The position
// matters, as typeForContentsOfURL answers with the first type that lists the extension.
void DocumentController::registerDocumentType(const DocumentType& type) {
    for (DocumentType& known : mTypes) {
        if (known.name == type.name) {
            known = type;
            return;
        }
    }
    mTypes << type;
}

QString DocumentController::typeForContentsOfURL(const QUrl& url) const {
    // Only what follows the last dot counts, in either case: "a.b.XML" is looked up as "XML" and
    // matches "xml".
    const QString suffix = QFileInfo(url.toLocalFile()).suffix();
    for (const DocumentType& type : mTypes)
        if (type.extensions.contains(suffix, Qt::CaseInsensitive))
            return type.name;
    return {};
}

QList<Document*> DocumentController::documents() const {
    return mDocuments;
}

Document* DocumentController::currentDocument() const {
    return documentOwningWindow(QApplication::activeWindow());
}

Document* DocumentController::documentOwningWindow(const QWidget* window) const {
    if (!window)
        return nullptr;
    for (Document* document : mDocuments)
        for (WindowController* controller : document->windowControllers())
            if (controller->isWindowLoaded() && controller->window() == window)
                return document;
    return nullptr;
}

// With A, B and C opened in that order and only B activated, the result is B, A, C.
QList<Document*> DocumentController::documentsInWindowOrder() const {
    QList<Document*> ordered = mActivationOrder;
    for (Document* document : mDocuments)
        if (!ordered.contains(document))
            ordered << document;
    return ordered;
}

void DocumentController::noteDocumentActivated(Document* document) {
    // Turning away documents not in the list keeps the activation order a subset of it; removing
    // before prepending keeps a document from standing there twice.
    if (!document || !mDocuments.contains(document))
        return;
    mActivationOrder.removeAll(document);
    mActivationOrder.prepend(document);
}

bool DocumentController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        // Qt passes the activation on to child widgets too; only the window itself is looked up.
        // The event is watched, not consumed.
        if (widget->isWindow())
            noteDocumentActivated(documentOwningWindow(widget));
    }
    return QObject::eventFilter(watched, event);
}

void DocumentController::addDocument(Document* document) {
    // A second add would connect closed twice, so a document already in the list is left alone.
    if (!document || mDocuments.contains(document))
        return;
    document->setParent(this);
    mDocuments << document;
    connect(document, &Document::closed, this, [this](Document* closed) {
        removeDocument(closed);
        // The signal comes from within the document's own close(), so the deletion has to wait for
        // the event loop.
        closed->deleteLater();
    });
    emit documentsChanged();
}

// Leaves the parent and the closed connection in place: a document removed this way is still
// deleted when it closes, or with the controller. The second removal finds nothing and emits
// nothing.
void DocumentController::removeDocument(Document* document) {
    if (!mDocuments.removeAll(document))
        return;
    mActivationOrder.removeAll(document);
    emit documentsChanged();
}

// The new document is not in the list yet and belongs to the caller, who passes it to addDocument
// or deletes it.
Document* DocumentController::makeUntitledDocumentOfType(const QString& typeName, QString* error) {
    for (const DocumentType& type : mTypes) {
        if (type.name != typeName || !type.make)
            continue;
        Document* document = type.make();
        if (document)
            document->setFileType(typeName);
        return document;
    }
    if (error)
        *error = tr("Documents of the type “%1” cannot be made.").arg(typeName);
    return nullptr;
}

Document* DocumentController::documentForURL(const QUrl& url) const {
    // The canonical path resolves links and relative parts, so two names of one file find the same
    // document. It is empty for a file that doesn't exist, and an empty path must match nothing,
    // or two missing files would pass for one.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    for (Document* document : mDocuments)
        if (document->fileURL().isLocalFile() &&
            QFileInfo(document->fileURL().toLocalFile()).canonicalFilePath() == path && !path.isEmpty())
            return document;
    return nullptr;
}

void DocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display,
                                                       OpenCompletion completion) {
    // The completion may be empty. It runs before this method returns, once on whichever path is
    // taken.
    const auto finish = [completion](Document* document, bool alreadyOpen, const QString& error) {
        if (completion)
            completion(document, alreadyOpen, error);
    };
    if (Document* open = documentForURL(url)) {
        if (display)
            open->showWindows();
        finish(open, true, {});
        return;
    }
    const QString type = typeForContentsOfURL(url);
    QString error;
    Document* document = type.isEmpty() ? nullptr : makeUntitledDocumentOfType(type, &error);
    if (!document) {
        finish(nullptr, false,
               type.isEmpty() ? tr("“%1” is not a document of this application.").arg(url.fileName())
                              : error);
        return;
    }
    if (!document->readFromURL(url, type, &error)) {
        // Nothing else holds the document before addDocument, so it can be deleted at once.
        delete document;
        finish(nullptr, false, error);
        return;
    }
    // Added before its windows are shown, so that their activation finds the document in the list.
    addDocument(document);
    noteNewRecentDocumentURL(url);
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    finish(document, false, {});
}

QString DocumentController::recentDocumentsPath() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/com.quintarmedia.VelmoriaOmbrel/RecentDocuments.ini");
}

void DocumentController::noteNewRecentDocumentURL(const QUrl& url) {
    QList<QUrl> recent = recentDocumentURLs();
    // Noting c in a, b, c gives c, a, b; a new address on a full list of ten drops the last one.
    recent.removeAll(url);
    recent.prepend(url);
    while (recent.size() > maximumRecentDocumentCount)
        recent.removeLast();
    QStringList stored;
    for (const QUrl& entry : recent)
        stored << entry.toString();
    if (const auto settings = openIniSettings(recentDocumentsPath()))
        settings->setValue(QStringLiteral("documents"), stored);
}

QList<QUrl> DocumentController::recentDocumentURLs() const {
    // A FIFO or a device there lists nothing rather than holding the program.
    const auto settings = openIniSettings(recentDocumentsPath());
    QList<QUrl> recent;
    for (const QString& entry :
         settings ? settings->value(QStringLiteral("documents")).toStringList() : QStringList())
        recent << QUrl(entry);
    return recent;
}

void DocumentController::clearRecentDocuments() {
    if (const auto settings = openIniSettings(recentDocumentsPath()))
        settings->remove(QStringLiteral("documents"));
}

bool DocumentController::hasEditedDocuments() const {
    for (Document* document : mDocuments)
        if (document->isDocumentEdited())
            return true;
    return false;
}

bool DocumentController::reviewUnsavedDocuments(const QString& alertTitle, bool cancellable) {
    // Comes before the edited check, which would otherwise miss a change that the commit brings
    // in.
    PendingEdits::commit();
    for (Document* document : documents()) {
        if (!document->isDocumentEdited())
            continue;
        Alert alert;
        alert.style = Alert::Style::Warning;
        alert.messageText = alertTitle.isEmpty()
                                ? tr("Do you want to save the changes made to the document “%1”?")
                                      .arg(document->displayName())
                                : alertTitle;
        alert.informativeText = tr("Your changes will be lost if you don't save them.");
        alert.buttonTitles = {tr("Save"), tr("Don't Save")};
        if (cancellable)
            alert.buttonTitles << tr("Cancel");
        // The answer follows the order of the titles: 0 saves, 1 goes on without saving, 2
        // cancels. Stopping at a later document doesn't undo the saves already made for earlier
        // ones.
        const int answer = AlertPresenter::runModal(alert);
        if (answer == 2)
            return false;
        if (answer == 1)
            continue;
        if (!saveDocument(document, false))
            return false;
    }
    return true;
}

bool DocumentController::saveDocument(Document* document, bool askForLocation) {
    if (!document)
        return false;
    PendingEdits::commit();
    QUrl target = document->fileURL();
    // A cancelled panel gives an invalid address and ends the save without an alert.
    if (askForLocation || !target.isValid()) {
        target = runSavePanel(document);
        if (!target.isValid())
            return false;
    }
    QString error;
    if (!document->saveToURL(target, &error)) {
        AlertPresenter::runModal({Alert::Style::Critical, error, {}, {tr("OK")}});
        return false;
    }
    // Only an address that was written to becomes a recent one.
    noteNewRecentDocumentURL(target);
    return true;
}

QUrl DocumentController::runSavePanel(Document* document) {
    QString extension;
    for (const DocumentType& type : mTypes)
        if (type.name == document->fileType() && !type.extensions.isEmpty())
            extension = type.extensions.first();
    // The display name of a filed document has lost its extension, so adding the type's first one
    // doesn't double it: "Show" becomes "Show.xml" for a type that lists "xml" first.
    const QString suggested =
        QDir::home().filePath(document->displayName() + (extension.isEmpty() ? QString() : "." + extension));
    const QString path = QFileDialog::getSaveFileName(nullptr, tr("Save"), suggested);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

} // namespace platform

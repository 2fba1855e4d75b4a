// The open documents of the application, their types, new/open/recent, and the review of unsaved documents
// before quitting. The first one made is the shared one. Main thread only.
#pragma once

#include "platform/Document.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace platform {

struct DocumentType {
    QString name;           // the type name documents carry, e.g. "OmbrelPresetDocument"
    QStringList extensions; // without dots; the first is used for new files
    QString mimeType;
    std::function<Document*()> make;
};

class DocumentController : public QObject {
    Q_OBJECT
public:
    explicit DocumentController(QObject* parent = nullptr);
    ~DocumentController() override;

    static DocumentController* sharedDocumentController();

    void registerDocumentType(const DocumentType& type);
    QList<DocumentType> documentTypes() const { return mTypes; }
    // The type whose extensions name the file, or an empty string.
    QString typeForContentsOfURL(const QUrl& url) const;

    QList<Document*> documents() const;
    // The document of the active window, or none.
    Document* currentDocument() const;
    // The open documents, the one whose window was activated last first; never-activated ones follow in the
    // order they were opened. Fed by window activations; tests may call noteDocumentActivated directly.
    QList<Document*> documentsInWindowOrder() const;
    void noteDocumentActivated(Document* document);
    // The controller takes the document: it is deleted once it has closed.
    void addDocument(Document* document);
    void removeDocument(Document* document);

    Document* makeUntitledDocumentOfType(const QString& type, QString* error);
    // Opens (or finds, when already open) the document at the address; the completion runs on the main thread
    // with the document or none and the error text.
    using OpenCompletion = std::function<void(Document* document, bool alreadyOpen, const QString& error)>;
    void openDocumentWithContentsOfURL(const QUrl& url, bool display, OpenCompletion completion);
    Document* documentForURL(const QUrl& url) const;

    void noteNewRecentDocumentURL(const QUrl& url);
    QList<QUrl> recentDocumentURLs() const;
    void clearRecentDocuments();
    static constexpr int maximumRecentDocumentCount = 10;

    // Saves to the document's file, asking where first when it has none or when asked to; a failure is
    // shown. False when the user cancels or the save fails.
    bool saveDocument(Document* document, bool askForLocation);

    bool hasEditedDocuments() const;
    // Asks about every edited document (Save / Don't Save / Cancel when cancellable). Answers false when the
    // user cancels or a save fails, so the quit stops.
    virtual bool reviewUnsavedDocuments(const QString& alertTitle, bool cancellable);
    // True once a quit has asked about playback and unsaved documents: a closing document asks nothing more.
    virtual bool isQuitting() const { return false; }

signals:
    // A document was added or removed; the list is already changed.
    void documentsChanged();

protected:
    // Where an untitled document is saved; an empty address cancels.
    virtual QUrl runSavePanel(Document* document);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString recentDocumentsPath() const;
    Document* documentOwningWindow(const QWidget* window) const;
    QList<Document*> mDocuments;
    QList<Document*> mActivationOrder; // most recent first; a subset of mDocuments
    QList<DocumentType> mTypes;
};

} // namespace platform

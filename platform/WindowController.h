// Owner of one top-level window, made on demand by windowDidLoad-style subclasses and shown by showWindow.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/Document.h"

namespace platform {

class WindowController : public QObject {
    Q_OBJECT
public:
    explicit WindowController(QObject* parent = nullptr);
    ~WindowController() override;

    // The window, made by makeWindow() on first use.
    QWidget* window();
    bool isWindowLoaded() const { return mWindow != nullptr; }
    Q_INVOKABLE void showWindow(QObject* sender = nullptr);
    void close();

    Document* document() const { return mDocument; }
    void setDocument(Document* document) { mDocument = document; }

protected:
    // Builds the window; the default is an empty one.
    virtual QWidget* makeWindow();
    // Runs once after makeWindow().
    virtual void windowDidLoad() {}
    // Keeps the window's title on the document's name and its modified mark on the edited state.
    static void followDocumentTitle(QWidget* window, Document* document);
    // Deletes the window with its signals and event filters cut off first, so that nothing it does on the
    // way out (a field losing the focus ends its editing) reaches a controller being destroyed. A subclass
    // whose slots use its own members calls it first in its destructor.
    void releaseWindow();

private:
    QPointer<QWidget> mWindow;
    QPointer<Document> mDocument;
};

} // namespace platform

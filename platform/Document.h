// One document: its file, type, edited state and window controllers. Subclasses give the data of their type.
// Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace platform {

class WindowController;

class Document : public QObject {
    Q_OBJECT
public:
    enum class ChangeType { Done, Undone, Cleared };

    explicit Document(QObject* parent = nullptr);
    ~Document() override;

    QString fileType() const { return mFileType; }
    void setFileType(const QString& type) { mFileType = type; }
    QUrl fileURL() const { return mFileURL; }
    void setFileURL(const QUrl& url);

    // The file's name without its extension, or the name given to an untitled document.
    QString displayName() const;
    void setDisplayName(const QString& name) { mDisplayName = name; }

    // The document's contents in the given type; an empty result with an error text means failure.
    virtual QByteArray dataOfType(const QString& type, QString* error) const = 0;
    virtual bool readFromData(const QByteArray& data, const QString& type, QString* error) = 0;

    // Reading leaves the file as it is whatever happens; writing replaces it atomically.
    bool readFromURL(const QUrl& url, const QString& type, QString* error);
    bool writeToURL(const QUrl& url, const QString& type, QString* error) const;
    // Saves to the document's file (untitled documents need saveToURL) and clears the edited state.
    bool save(QString* error);
    bool saveToURL(const QUrl& url, QString* error);

    void updateChangeCount(ChangeType change);
    bool isDocumentEdited() const { return mChangeCount != 0; }

    void addWindowController(WindowController* controller);
    void removeWindowController(WindowController* controller);
    QList<WindowController*> windowControllers() const;
    // Makes the document's windows; documents without windows keep the default.
    virtual void makeWindowControllers() {}
    void showWindows();

    // True when closing the document now would interrupt playback the operator started; playback run by the
    // scheduler does not count.
    virtual bool isPlayingForOperator() const { return false; }

    // Closes the windows and leaves the document controller.
    virtual void close();

signals:
    void editedChanged(bool edited);
    void fileURLChanged(const QUrl& url);
    void closed(platform::Document* document);

private:
    QString mFileType;
    QUrl mFileURL;
    QString mDisplayName;
    int mChangeCount = 0;
    QList<QPointer<WindowController>> mWindowControllers;
};

} // namespace platform

// The filter of the "add clips" open panel: folders, the audio and media file extensions clips are made
// from, and files without an extension, which QFileDialog name filters cannot express. Main thread.
#pragma once

#include <QSortFilterProxyModel>
#include <QStringList>

class ClipFileProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ClipFileProxyModel(QObject* parent = nullptr);

    static const QStringList& allowedFileExtensions();
    // Case-insensitive on the extension; a name without one (or a dot file) is allowed.
    static bool acceptsFileName(const QString& fileName, bool isDirectory);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

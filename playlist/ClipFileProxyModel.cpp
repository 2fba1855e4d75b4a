#include "ClipFileProxyModel.h"

#include <QFileSystemModel>

ClipFileProxyModel::ClipFileProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

const QStringList& ClipFileProxyModel::allowedFileExtensions() {
    static const QStringList extensions{
        QStringLiteral("iff"), QStringLiteral("m3u"),  QStringLiteral("a2m"), QStringLiteral("m4a"),
        QStringLiteral("mid"), QStringLiteral("mp3"),  QStringLiteral("mpa"), QStringLiteral("ra"),
        QStringLiteral("wav"), QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("mov"),
        QStringLiteral("avi"), QStringLiteral("wma"),  QStringLiteral("caf"), QStringLiteral("flac"),
    };
    return extensions;
}

bool ClipFileProxyModel::acceptsFileName(const QString& fileName, bool isDirectory) {
    if (isDirectory)
        return true;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == fileName.size() - 1)
        return true; // no extension
    return allowedFileExtensions().contains(fileName.mid(dot + 1), Qt::CaseInsensitive);
}

bool ClipFileProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files)
        return true;
    const QModelIndex index = files->index(sourceRow, 0, sourceParent);
    return acceptsFileName(files->fileName(index), files->isDir(index));
}

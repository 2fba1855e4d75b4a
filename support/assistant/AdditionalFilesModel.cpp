/*
 * Keeps a list of file URLs together with the running total of their sizes and the current
 * selection. Panel and drop both lead through addChosenFiles to addFile, the one place where a
 * file is measured, checked against the limits and counted. A change of list or selection ends in
 * changed(), from which a view can redraw itself.
 */
#include "support/assistant/AdditionalFilesModel.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>

#include <sys/stat.h>

AdditionalFilesModel::AdditionalFilesModel(QList<QUrl>& additionalFiles, qint64 maxFileSize,
                                           qint64 maxTotalFileSize, QObject* parent)
    : QObject(parent), mAdditionalFiles(additionalFiles), mMaxFileSize(maxFileSize),
      mMaxTotalFileSize(maxTotalFileSize) {}

void AdditionalFilesModel::setSelectedFiles(const QSet<QUrl>& selected) {
    // An equal selection stays silent, so handing back what the model already holds sets off no
    // further round of changed().
    if (selected == mSelectedFiles)
        return;
    mSelectedFiles = selected;
    emit changed();
}

std::optional<qint64> AdditionalFilesModel::itemFileSize(const QUrl& url) {
    struct stat status {};
    if (!url.isLocalFile() || ::lstat(QFile::encodeName(url.toLocalFile()).constData(), &status) != 0)
        return std::nullopt;
    return qint64(status.st_size);
}

void AdditionalFilesModel::addFile(const QUrl& url) {
    if (mAdditionalFiles.contains(url))
        return;
    const std::optional<qint64> size = itemFileSize(url);
    // Both limits are inclusive: with 90 of 100 bytes taken, a file of 10 still fits and one of 11
    // does not.
    if (!size || *size > mMaxFileSize || mTotalFileSize + *size > mMaxTotalFileSize)
        return;
    mAdditionalFiles.append(url);
    mTotalFileSize += *size;
    emit changed();
}

namespace {
// The trailing slash settles it without touching the disk. isDir() follows symbolic links, so a
// link to a folder is skipped too.
bool denotesDirectory(const QUrl& url) {
    return url.path().endsWith(QLatin1Char('/')) || QFileInfo(url.toLocalFile()).isDir();
}
} // namespace

void AdditionalFilesModel::addChosenFiles(const QList<QUrl>& urls) {
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !denotesDirectory(url))
            addFile(url);
}

bool AdditionalFilesModel::acceptsDrop(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

bool AdditionalFilesModel::dropFiles(const QMimeData* data) {
    if (!acceptsDrop(data))
        return false;
    addChosenFiles(data->urls());
    return true;
}

void AdditionalFilesModel::removeSelectedFiles() {
    for (const QUrl& url : std::as_const(mSelectedFiles)) {
        const qsizetype index = mAdditionalFiles.indexOf(url);
        if (index < 0)
            continue;
        // Measured again now: an entry whose file is gone stays listed.
        const std::optional<qint64> size = itemFileSize(url);
        if (!size)
            continue;
        mTotalFileSize -= *size;
        mAdditionalFiles.removeAt(index);
    }
    // The whole selection goes, including entries that stayed listed. The signal waits until the
    // loop is over, so no slot can change the set while it is walked.
    mSelectedFiles.clear();
    emit changed();
}

QString AdditionalFilesModel::totalSizeText() const {
    if (mTotalFileSize > 999999999)
        return QStringLiteral("1 GB / 1 GB");
    // Below a megabyte whole megabytes would read 0 for files that are there.
    if (mTotalFileSize > -1000000 && mTotalFileSize < 1000000) {
        // Whole kilobytes, cut: 1999 bytes read 1 KB. Totals of 1 to 999 bytes are raised to 1 KB,
        // so that only an empty total, or one just below zero, reads 0.
        const qint64 kilobytes = mTotalFileSize / 1000;
        return QString::number(kilobytes == 0 && mTotalFileSize > 0 ? 1 : kilobytes) +
               QStringLiteral(" KB / 1 GB");
    }
    // Cut as well: 12900000 bytes read 12 MB.
    return QString::number(mTotalFileSize / 1000000) + QStringLiteral(" MB / 1 GB");
}

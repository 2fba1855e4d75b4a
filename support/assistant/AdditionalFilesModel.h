// The extra files of a support request: the host's list of file URLs, taken one by one under a size limit
// per file and for all of them, a running total and the selection. Refused files are simply not listed.
// Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <optional>

class QMimeData;

class AdditionalFilesModel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 AlarmingTotal = 1000000000;

    // The list belongs to the host and must outlive the model.
    AdditionalFilesModel(QList<QUrl>& additionalFiles, qint64 maxFileSize, qint64 maxTotalFileSize,
                         QObject* parent = nullptr);

    const QList<QUrl>& additionalFiles() const { return mAdditionalFiles; }
    qint64 totalFileSize() const { return mTotalFileSize; }
    const QSet<QUrl>& selectedFiles() const { return mSelectedFiles; }
    void setSelectedFiles(const QSet<QUrl>& selected);

    // The size of the item itself (a symbolic link is not followed); none when it cannot be read.
    static std::optional<qint64> itemFileSize(const QUrl& url);
    void addFile(const QUrl& url);
    // From the open panel or a drop: folders are skipped, the rest goes through addFile in order.
    void addChosenFiles(const QList<QUrl>& urls);
    // Whether a drop carries at least one file URL, and so is taken.
    static bool acceptsDrop(const QMimeData* data);
    // Answers whether the drop was accepted.
    bool dropFiles(const QMimeData* data);
    void removeSelectedFiles();

    QString totalSizeText() const;
    bool totalIsAlarming() const { return mTotalFileSize >= AlarmingTotal; }

signals:
    void changed();

private:
    QList<QUrl>& mAdditionalFiles;
    const qint64 mMaxFileSize;
    const qint64 mMaxTotalFileSize;
    qint64 mTotalFileSize = 0;
    QSet<QUrl> mSelectedFiles;
};

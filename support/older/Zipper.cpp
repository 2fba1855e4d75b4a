#include "support/older/Zipper.h"

#include "support/DiagnosticsCollectors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

std::optional<QByteArray> Zipper::zip(const QByteArray& data, const QString& fileName,
                                      const QString& zipPath) {
    // Only a plain name: the item is written inside the scratch folder and nowhere else.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QLatin1String("..") ||
        fileName == QLatin1String("."))
        return std::nullopt;
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return std::nullopt;
    QSaveFile item(scratch.filePath(fileName));
    if (!item.open(QIODevice::WriteOnly) || item.write(data) != data.size() || !item.commit())
        return std::nullopt;
    const QString archive = scratch.filePath(QStringLiteral("zipped data.zip"));
    if (DiagnosticsCollectors::runTool(zipPath,
                                       {QStringLiteral("-q"), QStringLiteral("-X"), archive, fileName},
                                       scratch.path(), QString(), {}) != 0)
        return std::nullopt;
    QFile zipped(archive);
    if (!zipped.open(QIODevice::ReadOnly))
        return std::nullopt;
    return zipped.readAll();
}

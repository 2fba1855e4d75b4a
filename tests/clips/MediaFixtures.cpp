#include "MediaFixtures.h"

#include <QDir>
#include <QProcess>

QString MediaFixtures::make(const QString& folder, const QString& name, const QStringList& arguments) {
    const QString path = QDir(folder).filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-nostdin", "-v", "error", "-y"} + arguments + QStringList{path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0)
        return {};
    return path;
}

QString MediaFixtures::cover(const QString& folder) {
    return make(folder, QStringLiteral("cover.png"),
                {"-f", "lavfi", "-i", "color=c=red:s=64x48:d=1", "-frames:v", "1"});
}

qint64 MediaFixtures::decodedFrames(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-f", "f32le", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return -1;
    return ffmpeg.readAllStandardOutput().size() / 4;
}

bool MediaFixtures::available() {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer loses track of the process's locks once QProcess has started a child, and then
    // reports races in every later test: the fixture tests run in the other presets.
    return false;
#endif
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-version"});
    return ffmpeg.waitForFinished(10000) && ffmpeg.exitCode() == 0;
}

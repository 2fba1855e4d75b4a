// Closing a playlist window while its ten hour-long files are being analysed, 0.5 s into the analysis:
// "closeMs" is how long closing the document took on the main thread, "longestGapMs" the longest its 1 ms
// timer waited from just before the close until 2 s after it, the document's deletion with its window
// included (which also counts the machine's own load); "analysingAtClose" the clips under analysis then.
// With the argument 50000 a 50,000-clip library is being read meanwhile, so the workers are still
// waiting for it. The file is made once with ffmpeg (a tone, FLAC); the ten clips are links to it, ten
// files for the library. OMBREL_BENCH_SECONDS sets its length (3600 by default).
#include "ClipLibraryFixture.h"
#include "WindowBenchmarkMain.h"

#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClipInitializer.h"
#include "playlist/PlaylistClipStore.h"
#include "playlist/PlaylistDocument.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Ten names of one long file; empty when ffmpeg could not make it.
QStringList longFiles() {
    static const QStringList files = [] {
        bool ok = false;
        double seconds = qEnvironmentVariable("OMBREL_BENCH_SECONDS").toDouble(&ok);
        if (!ok || seconds <= 0)
            seconds = 3600;
        const QString first = QDir(folder().path()).filePath(QStringLiteral("Long 0.flac"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds), "-ac",
                      "2", "-c:a", "flac", first});
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
            return QStringList();
        QStringList names{first};
        for (int i = 1; i < 10; ++i) {
            names << QDir(folder().path()).filePath(QStringLiteral("Long %1.flac").arg(i));
            QFile::link(first, names.last());
        }
        return names;
    }();
    return files;
}

void BM_CloseWindowDuringAnalysis(benchmark::State& state) {
    const QStringList files = longFiles();
    if (files.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    const int libraryClips = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir databaseFolder;
        if (libraryClips > 0)
            QFile::copy(QDir(ClipLibraryFixture::databaseFolder(libraryClips))
                            .filePath(ClipInfoDatabase::DatabaseFileName),
                        QDir(databaseFolder.path()).filePath(ClipInfoDatabase::DatabaseFileName));
        auto database = std::make_unique<ClipInfoDatabase>(databaseFolder.path());
        PlaylistClipStore::setDatabase(database.get());
        auto* document = new PlaylistDocument;
        for (int i = 0; i < files.size(); ++i) {
            auto clip = std::make_shared<SoundClip>();
            clip->setMediaFilePath(files[i]);
            clip->setTitle(QStringLiteral("Long %1").arg(i));
            document->insertSoundClip(clip, i);
        }
        // As the document controller does: the document, its window and their analyses go once closed.
        QObject::connect(document, &platform::Document::closed, document, &QObject::deleteLater);
        document->makeWindowControllers();
        qint64 longestGap = 0, closeMs = 0;
        bool watching = false;
        QElapsedTimer sinceTick, whole;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            if (watching)
                longestGap = std::max(longestGap, sinceTick.elapsed());
            sinceTick.restart();
        });
        ticks.start(1);
        sinceTick.start();
        whole.start();
        QEventLoop loop;
        QTimer::singleShot(450, [&] { watching = true; });
        int analysing = 0;
        QTimer::singleShot(500, [&] {
            for (const SoundClipPtr& clip : document->playlistItems())
                analysing += clip->isProcessing() && !clip->isComplete();
            QElapsedTimer call;
            call.start();
            document->close();
            closeMs = call.elapsed();
        });
        QTimer::singleShot(2500, &loop, &QEventLoop::quit);
        loop.exec();
        ticks.stop();
        state.counters["analysingAtClose"] = analysing;
        state.counters["closeMs"] = double(closeMs);
        state.counters["longestGapMs"] = double(longestGap);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SoundClipInitializer::waitForCancelledAnalyses();
        PlaylistClipStore::setDatabase(nullptr);
        database.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_CloseWindowDuringAnalysis)->Arg(0)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv);
}

// Crossing generators' parent side: runs of this test binary's child test, each on a display of its own and
// a few at once (the pointer is the display's), each given its cells in a variable. A child prints a line
// "cell <name>: <what became of it>" per cell and "exit status <n>" for how its program ended; what every
// cell became and the exit code of its run are gathered, a run that did not end within the time killed.
#pragma once

#include "VirtualDisplay.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

struct ChildLanes {
    struct Run {
        QStringList cells; // their names, as the child prints them
        QString value;     // the variable's value for the child
    };
    QMap<QString, QList<int>> exitCodes;
    QMap<QString, QStringList> outcomes;

    // A run of these cells, each of which tells its name() and its three parts() (a gesture, an event, a
    // moment or target).
    template <typename Cell>
    static Run runOf(const QList<Cell>& cells) {
        Run run;
        QStringList entries;
        for (const Cell& cell : cells) {
            run.cells.append(cell.name());
            entries.append(cell.parts().join(':'));
        }
        run.value = entries.join(',');
        return run;
    }
    // The cells of a variable's value, each made of its three parts.
    template <typename Cell>
    static QList<Cell> cellsFrom(const QString& text) {
        QList<Cell> cells;
        for (const QString& entry : text.split(',', Qt::SkipEmptyParts))
            if (const QStringList parts = entry.split(':'); parts.size() == 3)
                cells.append(Cell{parts[0], parts[1], parts[2]});
        return cells;
    }

    // False when a display did not come up.
    bool run(QList<Run> queue, const char* variable, const QString& childTest, int laneCount = 3,
             const QSize& least = {}, int runMilliseconds = 120000) {
        std::vector<std::unique_ptr<VirtualDisplay>> displays;
        for (int lane = 0; lane < laneCount; ++lane) {
            displays.push_back(std::make_unique<VirtualDisplay>());
            if (least.isValid())
                displays.back()->least = least;
            if (!displays.back()->start())
                return false;
        }
        struct Lane {
            std::unique_ptr<QProcess> child;
            Run run;
            QByteArray output;
            QElapsedTimer started;
        };
        std::vector<Lane> lanes(static_cast<size_t>(laneCount));
        while (!queue.isEmpty() ||
               std::any_of(lanes.begin(), lanes.end(), [](const Lane& l) { return bool(l.child); })) {
            for (size_t index = 0; index < lanes.size(); ++index) {
                Lane& lane = lanes[index];
                // Read as it comes: a child never waits on a full pipe.
                if (lane.child)
                    lane.output += lane.child->readAll();
                if (lane.child &&
                    (lane.child->state() == QProcess::NotRunning || lane.started.elapsed() > runMilliseconds))
                    collect(lane.child, lane.run, lane.output);
                if (lane.child || queue.isEmpty())
                    continue;
                lane.run = queue.takeFirst();
                lane.output.clear();
                lane.child = std::make_unique<QProcess>();
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert("QT_QPA_PLATFORM", "xcb");
                environment.insert("DISPLAY", displays[index]->name);
                environment.insert(variable, lane.run.value);
                // Freed memory scribbled over, so that a use after free shows as surely as it can without
                // the sanitizers.
                environment.insert("MALLOC_PERTURB_", "165");
                lane.child->setProcessEnvironment(environment);
                lane.child->setProcessChannelMode(QProcess::MergedChannels);
                lane.child->start(QCoreApplication::applicationFilePath(),
                                  {QStringLiteral("--gtest_filter=") + childTest});
                lane.started.start();
            }
            QTest::qWait(50);
        }
        return true;
    }

private:
    void collect(std::unique_ptr<QProcess>& child, const Run& run, const QByteArray& read) {
        const bool ended = child->state() == QProcess::NotRunning;
        if (!ended) {
            child->kill();
            child->waitForFinished(5000);
        }
        const QByteArray output = read + child->readAll();
        int code = !ended                                       ? -1
                   : child->exitStatus() == QProcess::CrashExit ? 128 + child->exitCode()
                                                                : child->exitCode();
        const int status = output.lastIndexOf("exit status ");
        if (ended && child->exitStatus() == QProcess::NormalExit && status >= 0)
            code = output.mid(status + 12).split('\n').value(0).trimmed().toInt();
        for (const QString& cell : run.cells) {
            exitCodes[cell].append(code);
            QString outcome = "none (the run ended before)";
            for (const QByteArray& line : output.split('\n'))
                if (line.startsWith("cell " + cell.toUtf8() + ": "))
                    outcome = QString::fromUtf8(line.mid(line.indexOf(": ") + 2));
            outcomes[cell].append(outcome);
        }
        if (code != 0)
            std::printf("%s\n", output.right(3000).constData());
        child.reset();
    }
};

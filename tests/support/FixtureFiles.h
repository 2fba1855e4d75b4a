// Small files and stand-in tools for fixture trees under a test's home.
#pragma once

#include "support/DiagnosticsEnvironment.h"

#include "common/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

inline QString writeFixtureFile(const TestHome& home, const QString& relative, const QByteArray& text = "x") {
    const QString path = home.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
    return path;
}

// Bytes that do not repeat (a zip's, as far as an upload can tell), as a file in the home.
inline QString writeFixtureArchive(const TestHome& home, const QString& name, qint64 size) {
    QByteArray data(size, Qt::Uninitialized);
    quint32 value = 12345;
    for (qint64 i = 0; i < size; ++i) {
        value = value * 1103515245u + 12345u;
        data[i] = char(value >> 24);
    }
    return writeFixtureFile(home, name, data);
}

// An executable shell script in the home's "bin" folder.
inline QString writeFixtureTool(const TestHome& home, const QString& name, const QByteArray& script) {
    const QString path = writeFixtureFile(home, "bin/" + name, "#!/bin/sh\n" + script);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The collectors' folders inside the home, with no core-dump tool.
inline DiagnosticsEnvironment fixtureEnvironment(const TestHome& home) {
    DiagnosticsEnvironment environment;
    environment.homeFolder = home.path();
    environment.userPreferencesFolder = home.filePath("config");
    environment.userSupportFolder = home.filePath("data/Quintar");
    environment.crashReportFolders = {home.filePath("crash")};
    environment.systemLogFolder = home.filePath("log");
    environment.coredumpctlPath = home.filePath("bin/no-coredumpctl");
    environment.privateArchiveParent = home.filePath("cache/Velmoria Ombrel Support");
    // Never an administrator's prompt from a test that is not about it.
    environment.systemJournalReadable = [] { return true; };
    return environment;
}

// A private home folder for tests: HOME and the XDG folders point into a temporary directory
// that is removed when the object goes away.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return mDir.path(); }
    QString filePath(const QString& relative) const { return mDir.filePath(relative); }

private:
    QTemporaryDir mDir;
    QByteArray mOldHome;
};

// Points HOME and XDG_* at a folder; used by the test main once per process and by TestHome.
void pointHomeAt(const QString& folder);

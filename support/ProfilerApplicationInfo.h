// What the support archive needs of the running application, handed in by the application object so
// that this folder does not depend on it. Values are copied; the function is called on worker threads.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

struct ProfilerApplicationInfo {
    QString applicationBundleName;
    QString applicationBundleVersionString;
    QString applicationFolderNameForSpecificSupportFiles;
    // The maker's shared support folder, with a final "/".
    QString applicationSpecificFilesSearchPath;
    // Major and minor version of the running system, "12.5".
    QString systemVersionString;
    // The technical-log files of a date and the day before, then the application's own folder.
    std::function<QStringList(const QDateTime& date)> supportFilePathsWithDate;
};

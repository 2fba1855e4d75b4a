// The application's bundle facts, compiled in: names, identifier, versions and addresses. Any thread.
#pragma once

#include <QIcon>
#include <QString>
#include <QVariantMap>

class ApplicationBundle {
public:
    static QString bundleName();         // "CFBundleName"
    static QString bundleIdentifier();   // "CFBundleIdentifier"
    static QString shortVersionString(); // "CFBundleShortVersionString"
    static QString bundleVersion();      // "CFBundleVersion"
    static QString downloadURL();        // "applicationDownloadURL"
    static QString iconName();           // the icon theme name of the application
    // The installed theme icon of that name, else the copy built into the program. Main thread.
    static QIcon applicationIcon();
    // The information dictionary under the keys above.
    static QVariantMap infoDictionary();
};

// The computer's profile for support, from Linux sources (DMI, /proc, os-release, lsblk, lscpu,
// lsusb where present), in the property-list shape of the macOS system profile: an array of
// dictionaries with "_dataType" and "_items". Runs tools and blocks: worker threads only.
#pragma once

#include <QString>
#include <QVariantList>

class SystemProfile {
public:
    // root: prefix of /sys, /proc and /etc, for tests.
    static QVariantList hardwareDataType(const QString& root = QString());
    static QVariantList profile(const QString& root = QString());

private:
    static QString readFileText(const QString& path);
    static QString run(const QString& program, const QStringList& arguments);
};

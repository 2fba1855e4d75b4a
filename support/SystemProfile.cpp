/*
 * Builds a support profile as a list of sections, each a map with a type and its items. Facts come
 * from small text files under a root prefix and, for the live system only, from command-line
 * tools. Both helpers answer an empty string on failure, and the builders take that as "not there"
 * and leave the entry out, so a missing source shortens the profile and does not stop it. The
 * hardware section is built first and the others are appended to it.
 */
#include "support/SystemProfile.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QVariantMap>

QString SystemProfile::readFileText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Reads at most 1 MiB (1 << 20 bytes). The bound does not depend on the file's reported size,
    // which is 0 for files in /proc.
    return QString::fromUtf8(file.read(1 << 20));
}

// Expects a full path, since the check looks at the file itself and not along PATH. Only standard
// output is returned; the exit code is not looked at, so partial output of a failing tool is kept.
QString SystemProfile::run(const QString& program, const QStringList& arguments) {
    if (!QFileInfo(program).isExecutable())
        return QString();
    QProcess process;
    process.start(program, arguments);
    // False after 10 seconds, and also when the process could not start. The second wait lets the
    // killed process end before its QProcess goes out of scope.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QVariantList SystemProfile::hardwareDataType(const QString& root) {
    const auto dmi = [&](const char* name) {
        return readFileText(root + "/sys/class/dmi/id/" + name).trimmed();
    };
    QVariantMap item;
    if (const QString product = dmi("product_name"); !product.isEmpty())
        item.insert("machine_name", product);
    if (const QString vendor = dmi("sys_vendor"); !vendor.isEmpty())
        item.insert("machine_vendor", vendor);
    if (const QString version = dmi("product_version"); !version.isEmpty())
        item.insert("machine_model", version);
    const QString cpuinfo = readFileText(root + "/proc/cpuinfo");
    // Multiline mode lets ^ and $ match at each line. The block repeats per processor, and match()
    // takes the first.
    const QRegularExpression modelName(QStringLiteral("^model name\\s*:\\s*(.+)$"),
                                       QRegularExpression::MultilineOption);
    if (const auto match = modelName.match(cpuinfo); match.hasMatch())
        item.insert("chip_type", match.captured(1).trimmed());
    // Counts the "processor : N" lines, so eight of them give 8. This key is set even when cpuinfo
    // could not be read, and is then 0.
    item.insert("number_processors",
                qint64(cpuinfo.count(QRegularExpression(QStringLiteral("^processor\\s*:"),
                                                        QRegularExpression::MultilineOption))));
    const QRegularExpression memTotal(QStringLiteral("^MemTotal:\\s*(\\d+) kB"),
                                      QRegularExpression::MultilineOption);
    // kB divided by 1048576, cut to a whole number: 16316412 kB gives "15 GB".
    if (const auto match = memTotal.match(readFileText(root + "/proc/meminfo")); match.hasMatch())
        item.insert("physical_memory",
                    QStringLiteral("%1 GB").arg(match.captured(1).toLongLong() / (1024 * 1024)));
    return {QVariantMap{{"_dataType", "SPHardwareDataType"}, {"_items", QVariantList{item}}}};
}

QVariantList SystemProfile::profile(const QString& root) {
    QVariantList profile = hardwareDataType(root);

    // QSysInfo asks the running system, so these two values do not follow root.
    QVariantMap software{{"kernel_version", QSysInfo::kernelType() + ' ' + QSysInfo::kernelVersion()},
                         {"cpu_architecture", QSysInfo::currentCpuArchitecture()}};
    const QString osRelease = readFileText(root + "/etc/os-release");
    // The quotes are optional and stay out of the capture: PRETTY_NAME="Debian" and
    // PRETTY_NAME=Debian both give Debian.
    const QRegularExpression prettyName(QStringLiteral("^PRETTY_NAME=\"?([^\"\\n]*)\"?$"),
                                        QRegularExpression::MultilineOption);
    if (const auto match = prettyName.match(osRelease); match.hasMatch())
        software.insert("os_version", match.captured(1));
    if (const QString debian = readFileText(root + "/etc/debian_version").trimmed(); !debian.isEmpty())
        software.insert("debian_version", debian);
    profile.append(QVariantMap{{"_dataType", "SPSoftwareDataType"}, {"_items", QVariantList{software}}});

    // Puts a whole text under one item. Blank text adds no section, which is how an absent tool or
    // file drops out.
    const auto textSection = [&](const QString& dataType, const QString& text) {
        if (!text.trimmed().isEmpty())
            profile.append(
                QVariantMap{{"_dataType", dataType}, {"_items", QVariantList{QVariantMap{{"text", text}}}}});
    };
    textSection("SPAudioDataType", readFileText(root + "/proc/asound/cards"));
    // The tools describe the running machine, not a tree under root, so a prefixed profile goes
    // without them.
    if (root.isEmpty()) {
        textSection("SPProcessorDataType", run("/usr/bin/lscpu", {}));
        textSection("SPStorageDataType",
                    run("/usr/bin/lsblk", {"-o", "NAME,SIZE,TYPE,FSTYPE,MOUNTPOINT,MODEL"}));
        textSection("SPUSBDataType", run("/usr/bin/lsusb", {}));
    }
    return profile;
}

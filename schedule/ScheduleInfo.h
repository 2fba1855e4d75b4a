// The schedule settings of one configured output, kept in the application controller's list and stored in
// the preference "schedulesInfos". Main thread, except reads by the schedule reading threads.
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

class ScheduleInfo {
public:
    static inline const QString DefaultDateTimeFormat = QStringLiteral("%d/%m  %H:%M:%S (%a)");

    // Stored fields as read: a missing string stays none (a null QString), a missing boolean is false.
    ScheduleInfo() = default;
    // A new schedule for that output: "Schedule.txt" in the data folder, the default format, off.
    static ScheduleInfo withConfiguredOutputUniqueID(const QString& outputUniqueID);
    static ScheduleInfo fromDictionary(const QVariantMap& dictionary);
    // The five stored keys; a key whose value is none is left out. The output name is not stored.
    QVariantMap dictionary() const;

    QString scheduleFile() const { return mScheduleFile; }
    void setScheduleFile(const QString& path) { mScheduleFile = path; }
    QString dateTimeFormat() const { return mDateTimeFormat; }
    void setDateTimeFormat(const QString& format) { mDateTimeFormat = format; }
    // The stored format, or the default one when none is stored, for showing times.
    QString dateTimeFormatForDisplay() const;
    QString configuredOutputUniqueID() const { return mConfiguredOutputUniqueID; }
    void setConfiguredOutputUniqueID(const QString& uniqueID) { mConfiguredOutputUniqueID = uniqueID; }
    bool activated() const { return mActivated; }
    void setActivated(bool activated) { mActivated = activated; }
    bool enabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }

    // The current name of the output, asked of the application controller each time; none when the output
    // is gone.
    std::optional<QString> configuredOutputName() const;
    void setConfiguredOutputName(const QString& name) { mConfiguredOutputName = name; }
    QString storedConfiguredOutputName() const { return mConfiguredOutputName; }

private:
    QString mScheduleFile;
    QString mConfiguredOutputName;
    QString mConfiguredOutputUniqueID;
    QString mDateTimeFormat;
    bool mActivated = false;
    bool mEnabled = false;
};

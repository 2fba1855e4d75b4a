#include "ScheduleInfo.h"

#include "ScheduleApplicationServices.h"

#include "platform/StandardPaths.h"

#include <QDir>

namespace {
const QString ScheduleFileKey = QStringLiteral("scheduleFile");
const QString DateTimeFormatKey = QStringLiteral("dateTimeFormat");
const QString OutputUniqueIDKey = QStringLiteral("configuredOutputUniqueID");
const QString ActivatedKey = QStringLiteral("activated");
const QString EnabledKey = QStringLiteral("enabled");

QString stringValue(const QVariantMap& dictionary, const QString& key) {
    const QVariant value = dictionary.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}
} // namespace

ScheduleInfo ScheduleInfo::withConfiguredOutputUniqueID(const QString& outputUniqueID) {
    ScheduleInfo info;
    info.mScheduleFile =
        QDir(platform::StandardPaths::ombrelDataFolder()).filePath(QStringLiteral("Schedule.txt"));
    info.mDateTimeFormat = DefaultDateTimeFormat;
    info.mConfiguredOutputName = QStringLiteral("");
    info.mConfiguredOutputUniqueID = outputUniqueID;
    return info;
}

ScheduleInfo ScheduleInfo::fromDictionary(const QVariantMap& dictionary) {
    ScheduleInfo info;
    info.mScheduleFile = stringValue(dictionary, ScheduleFileKey);
    info.mDateTimeFormat = stringValue(dictionary, DateTimeFormatKey);
    info.mConfiguredOutputUniqueID = stringValue(dictionary, OutputUniqueIDKey);
    info.mActivated = dictionary.value(ActivatedKey).toBool();
    info.mEnabled = dictionary.value(EnabledKey).toBool();
    return info;
}

QVariantMap ScheduleInfo::dictionary() const {
    QVariantMap dictionary;
    if (!mScheduleFile.isNull())
        dictionary.insert(ScheduleFileKey, mScheduleFile);
    if (!mDateTimeFormat.isNull())
        dictionary.insert(DateTimeFormatKey, mDateTimeFormat);
    if (!mConfiguredOutputUniqueID.isNull())
        dictionary.insert(OutputUniqueIDKey, mConfiguredOutputUniqueID);
    dictionary.insert(ActivatedKey, mActivated);
    dictionary.insert(EnabledKey, mEnabled);
    return dictionary;
}

QString ScheduleInfo::dateTimeFormatForDisplay() const {
    return mDateTimeFormat.isEmpty() ? DefaultDateTimeFormat : mDateTimeFormat;
}

std::optional<QString> ScheduleInfo::configuredOutputName() const {
    const auto& outputName = ScheduleApplicationServices::shared().configuredOutputNameWithUniqueID;
    return outputName ? outputName(mConfiguredOutputUniqueID) : std::nullopt;
}

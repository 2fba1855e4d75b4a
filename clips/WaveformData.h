// The peak envelope of one media file: one value per hundredth of a second, with the duration it covers
// and its average level. Built once on an analysis worker, then shared read-only between the database,
// the views and the analysis; it is not locked, so nothing changes it after it is handed out.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

class WaveformData;
using WaveformDataPtr = std::shared_ptr<WaveformData>;

class WaveformData {
public:
    // pointsCount zero points covering the duration; average level 1.0.
    WaveformData(uint64_t pointsCount, double durationInSeconds);

    // A waveform file holds 533 bytes a second of audio: this is six days' worth, read in under a second.
    static constexpr qint64 MaximumFileBytes = qint64(256) << 20;
    // The file form (an XML property list); null when the file is not a property-list dictionary or is
    // larger than MaximumFileBytes.
    static WaveformDataPtr waveFormDataWithContentsOfFile(const QString& path);
    // From the file form in memory; null when the count is not a count or more than the points the data
    // holds, or the duration not a length of time or not what the counted points cover (a hundredth of a
    // second each, within one point). The average level is read only when asked for (the file reader
    // does).
    static WaveformDataPtr waveFormDataWithDictionary(const QVariantMap& dictionary,
                                                      bool readAverageLevel = false);
    QVariantMap dictionary() const;
    // Atomic writes replace the file whole or leave it as it was.
    bool writeToFileAtPath(const QString& path, bool atomically) const;
    // Same count, duration and points; average level 1.0.
    WaveformDataPtr copy() const;

    uint64_t pointsCount() const { return mPoints.size(); }
    // Only lowers the count.
    void setPointsCount(uint64_t count);
    const float* points() const { return mPoints.data(); }
    // Ignored at or beyond the count.
    void setPointValue(float value, uint64_t index);
    // 0 beyond the count.
    float pointValueAtIndex(uint64_t index) const;
    // The largest point of the span from a to b seconds; 0 when the span starts or ends past the last
    // point, or for a waveform without duration.
    float pointValueFromPositionInSeconds(double from, double to) const;
    // The largest absolute value of the array; 0 for a size below 1.
    static float maxValueInArray(const float* values, int32_t size);

    double durationInSeconds() const { return mDurationInSeconds; }
    void setDurationInSeconds(double seconds) { mDurationInSeconds = seconds; }
    double averageAudioLevel() const { return mAverageAudioLevel; }
    void setAverageAudioLevel(double level) { mAverageAudioLevel = level; }

private:
    std::vector<float> mPoints;
    double mDurationInSeconds = 0;
    double mAverageAudioLevel = 1.0;
};

// The peak envelope of one media file: one value per hundredth of a second, with the duration it covers
// and its average level. Built once on an analysis worker, then shared read-only between the database,
// the views and the analysis; it is not locked, so nothing changes it after it is handed out.
#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>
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
    // The values of a waveform file: a dictionary of four keys and their values, and room for a few keys
    // another version may add.
    static constexpr quint64 MostFileValues = 64;
    // The file form (an XML property list); null when the file is not a property-list dictionary of
    // plain values, holds more than MostFileValues values, or is larger than MaximumFileBytes.
    // Setting *cancelled (from another thread) ends a long reading early, as a file not read.
    static WaveformDataPtr waveFormDataWithContentsOfFile(const QString& path,
                                                          const std::atomic<bool>* cancelled = nullptr);
    // The file form from its bytes, as the file reader takes it.
    static WaveformDataPtr waveFormDataWithData(const QByteArray& data,
                                                const std::atomic<bool>* cancelled = nullptr);
    // From the file form in memory; null when the count is not a count or more than the points the data
    // holds, or the duration not a length of time or not what the counted points cover (a hundredth of a
    // second each, within one point). The average level is read only when asked for (the file reader
    // does), and then the file is null too when the level is one no analysis of these points gives.
    // Null as well when *cancelled is set meanwhile: a day of points takes a while.
    static WaveformDataPtr waveFormDataWithDictionary(const QVariantMap& dictionary,
                                                      bool readAverageLevel = false,
                                                      const std::atomic<bool>* cancelled = nullptr);
    // Whether an analysis could give this average level for these points: at most just below 1 (the
    // analysis keeps it there), 0 only for silence, and otherwise what the points give with the points the
    // analysis produced past them, each between silence and the loudest: produced in all (0 when not
    // known: the one or two the length's rounding leaves). False when *cancelled is set meanwhile.
    static bool averageLevelAgreesWithPoints(double average, const float* points, uint64_t count,
                                             const std::atomic<bool>* cancelled = nullptr,
                                             uint64_t produced = 0);
    // Whether a clip's stored level is this waveform's, which the analysis gave it (written in decimal).
    bool averageLevelIsTakenBy(double clipLevel) const;
    // The highest average level the analysis stores: 1.0 itself means "not analysed" to a clip.
    static const double HighestAverageAudioLevel;
    QVariantMap dictionary() const;
    // Atomic writes replace the file whole or leave it as it was; false with the reason in *error.
    bool writeToFileAtPath(const QString& path, bool atomically, QString* error = nullptr) const;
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
    // Whether the points cover a clip of this length (within a point), or the length is not known yet.
    bool coversMediaDuration(double mediaDurationInSeconds) const;
    void setDurationInSeconds(double seconds) { mDurationInSeconds = seconds; }
    double averageAudioLevel() const { return mAverageAudioLevel; }
    void setAverageAudioLevel(double level) { mAverageAudioLevel = level; }
    // The points the analysis produced, those past the count included (audio beyond the file's stated
    // length): what the average level was taken over. 0 when not known (a file written before it was kept).
    uint64_t producedPointsCount() const { return mProducedPointsCount; }
    void setProducedPointsCount(uint64_t count) { mProducedPointsCount = count; }

private:
    std::vector<float> mPoints;
    double mDurationInSeconds = 0;
    double mAverageAudioLevel = 1.0;
    uint64_t mProducedPointsCount = 0;
};

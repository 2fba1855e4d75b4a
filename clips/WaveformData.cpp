#include "clips/WaveformData.h"

#include "platform/PlistValue.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// How often a long decode asks whether to stop (a quit): a few milliseconds of points.
constexpr uint64_t kPointsBetweenStopChecks = uint64_t(1) << 18;

bool stopAsked(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

} // namespace

WaveformData::WaveformData(uint64_t pointsCount, double durationInSeconds)
    : mPoints(pointsCount, 0.0f), mDurationInSeconds(durationInSeconds) {}

WaveformDataPtr WaveformData::waveFormDataWithContentsOfFile(const QString& path,
                                                             const std::atomic<bool>* cancelled) {
    // Read on an analysis worker, which a quit waits for.
    const std::optional<QByteArray> data =
        platform::readRegularFile(path, MaximumFileBytes, nullptr, cancelled);
    return data ? waveFormDataWithData(*data, cancelled) : nullptr;
}

WaveformDataPtr WaveformData::waveFormDataWithData(const QByteArray& data,
                                                   const std::atomic<bool>* cancelled) {
    // A waveform is one dictionary of the points' data and three numbers: a file that nests containers
    // or holds many more values is no waveform, and is refused before it is built (a valid 200 MB list
    // naming one value 100 M times would build twenty times its size).
    platform::PropertyList::Shape shape;
    shape.maxDepth = 1;
    shape.maxValues = MostFileValues;
    const QVariant value = platform::PropertyList::read(data, shape, nullptr, cancelled);
    if (value.typeId() != QMetaType::QVariantMap)
        return nullptr;
    return waveFormDataWithDictionary(value.toMap(), true, cancelled);
}

WaveformDataPtr WaveformData::waveFormDataWithDictionary(const QVariantMap& dictionary, bool readAverageLevel,
                                                         const std::atomic<bool>* cancelled) {
    const QVariant pointsValue = dictionary.value(QStringLiteral("points"));
    const QByteArray bytes =
        pointsValue.typeId() == QMetaType::QByteArray ? pointsValue.toByteArray() : QByteArray();
    // The numbers come from a file: a count that is no count or more than the data holds, or a duration
    // that is no length of time or not what the points cover (a hundred a second, give or take the point
    // the analysis rounds away), makes the file unusable, as if it were missing. The automatic points and
    // the drawing would otherwise put a part of the file at the wrong time.
    constexpr auto kMostPoints = qint64(platform::PlistValue::LongestSeconds * 100);
    const std::optional<qint64> stored =
        platform::PlistValue::integerInRange(dictionary.value(QStringLiteral("pointsCount")), 0, kMostPoints);
    const std::optional<double> duration =
        platform::PlistValue::durationValue(dictionary.value(QStringLiteral("durationInSeconds")));
    if (!stored || !duration || *stored > bytes.size() / 4 ||
        std::fabs(*duration * 100.0 - double(*stored)) > 1.0)
        return nullptr;
    const auto count = static_cast<uint64_t>(*stored);
    auto waveform = std::make_shared<WaveformData>(count, *duration);
    const char* source = bytes.constData();
    for (uint64_t i = 0; i < count; ++i) {
        if (i % kPointsBetweenStopChecks == 0 && stopAsked(cancelled))
            return nullptr;
        // A damaged point is drawn as silence.
        const float point = qFromLittleEndian<float>(source + 4 * i);
        waveform->mPoints[i] = std::isfinite(point) ? point : 0.0f;
    }
    // Absent in files written before it was kept; one that is no count of at least the points read as
    // unknown.
    const QVariant producedValue = dictionary.value(QStringLiteral("producedPointsCount"));
    const std::optional<qint64> produced =
        producedValue.isValid() ? platform::PlistValue::integerInRange(producedValue, 0, kMostPoints)
                                : std::optional<qint64>(0);
    if (!produced || (*produced != 0 && uint64_t(*produced) <= count))
        return nullptr;
    waveform->mProducedPointsCount = uint64_t(*produced);
    if (readAverageLevel) {
        // A level no analysis of these points gives makes a clip silent, or many decibels too loud or too
        // quiet: the file reads as missing.
        const std::optional<double> level =
            platform::PlistValue::finiteDouble(dictionary.value(QStringLiteral("averageAudioLevel")));
        if (!level || !averageLevelAgreesWithPoints(*level, waveform->points(), count, cancelled,
                                                    waveform->mProducedPointsCount))
            return nullptr;
        waveform->mAverageAudioLevel = *level;
    }
    return waveform;
}

bool WaveformData::coversMediaDuration(double mediaDurationInSeconds) const {
    // The analysis gives the clip the length its points cover, or the file's own when they cover more.
    return !(mediaDurationInSeconds > 0) ||
           std::fabs(mDurationInSeconds - mediaDurationInSeconds) <= 0.0100001;
}

const double WaveformData::HighestAverageAudioLevel = std::nextafter(1.0, 0.0);

bool WaveformData::averageLevelAgreesWithPoints(double average, const float* points, uint64_t count,
                                                const std::atomic<bool>* cancelled, uint64_t produced) {
    if (!(average >= 0.0 && average <= HighestAverageAudioLevel))
        return false;
    double sum = 0, loudest = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (i % kPointsBetweenStopChecks == 0 && stopAsked(cancelled))
            return false;
        sum += points[i];
        loudest = std::max(loudest, double(points[i]));
    }
    // Too few points, or none produced: nothing the level could be told from.
    if (count < 2 || average == 0.0)
        return count < 2 || loudest == 0.0;
    // The analysis sums 1 and every point it produced, and divides by two fewer than it produced. Past the
    // stored points it produced one (the partial point at the end) or two (the length rounded down to a
    // point) when their number is not kept, each at most full scale or the loudest stored.
    const auto n = double(count);
    const double peak = std::max(1.0, loudest);
    const double fewest = produced > count ? double(produced) : n + 1.0;
    const double most = produced > count ? double(produced) : n + 2.0;
    const double lowest = (1.0 + sum) / (most - 2.0);
    const double highest = std::max((1.0 + sum + (fewest - n) * peak) / (fewest - 2.0),
                                    (1.0 + sum + (most - n) * peak) / (most - 2.0));
    // The sum in another order, and the level written in decimal.
    constexpr double kRounding = 1e-6;
    return average >= std::min(lowest, HighestAverageAudioLevel) * (1.0 - kRounding) &&
           average <= highest * (1.0 + kRounding);
}

bool WaveformData::averageLevelIsTakenBy(double clipLevel) const {
    return std::fabs(clipLevel - mAverageAudioLevel) <= 1e-6 * mAverageAudioLevel;
}

QVariantMap WaveformData::dictionary() const {
    QByteArray bytes(static_cast<qsizetype>(mPoints.size() * 4), '\0');
    for (size_t i = 0; i < mPoints.size(); ++i)
        qToLittleEndian<float>(mPoints[i], bytes.data() + 4 * i);
    QVariantMap dictionary{
        {QStringLiteral("points"), bytes},
        {QStringLiteral("durationInSeconds"), mDurationInSeconds},
        {QStringLiteral("pointsCount"), static_cast<qint64>(mPoints.size())},
        {QStringLiteral("averageAudioLevel"), mAverageAudioLevel},
    };
    if (mProducedPointsCount > mPoints.size())
        dictionary.insert(QStringLiteral("producedPointsCount"), static_cast<qint64>(mProducedPointsCount));
    return dictionary;
}

bool WaveformData::writeToFileAtPath(const QString& path, bool, QString* error) const {
    // Always atomic: a torn waveform file would be worse than none.
    return platform::PropertyList::writeFile(path, dictionary(), platform::PropertyList::Format::XML, error);
}

WaveformDataPtr WaveformData::copy() const {
    auto waveform = std::make_shared<WaveformData>(0, mDurationInSeconds);
    waveform->mPoints = mPoints;
    waveform->mProducedPointsCount = mProducedPointsCount;
    return waveform;
}

void WaveformData::setPointsCount(uint64_t count) {
    if (count < mPoints.size())
        mPoints.resize(count);
}

void WaveformData::setPointValue(float value, uint64_t index) {
    if (index < mPoints.size())
        mPoints[index] = value;
}

float WaveformData::pointValueAtIndex(uint64_t index) const {
    return index < mPoints.size() ? mPoints[index] : 0.0f;
}

float WaveformData::pointValueFromPositionInSeconds(double from, double to) const {
    const auto count = static_cast<double>(mPoints.size());
    if (!(mDurationInSeconds > 0) || mPoints.empty())
        return 0.0f;
    const double rate = count / mDurationInSeconds;
    const double a = from * rate, b = to * rate;
    // Negative, not-a-number and past-the-end positions have no point to show.
    if (!(a >= 0) || !(b >= 0) || a >= count || b >= count)
        return 0.0f;
    const auto i = static_cast<uint64_t>(a), j = static_cast<uint64_t>(b);
    float peak = mPoints[i];
    for (uint64_t k = i + 1; k < j; ++k)
        peak = std::max(peak, mPoints[k]);
    return peak;
}

float WaveformData::maxValueInArray(const float* values, int32_t size) {
    float peak = 0.0f;
    for (int32_t i = 0; i < size; ++i)
        peak = std::max(peak, std::fabs(values[i]));
    return peak;
}

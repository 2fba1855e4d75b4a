#include "playlist/PlaylistDurationReader.h"

#include <gtest/gtest.h>

namespace {

const QDateTime kMediaDate = QDateTime::fromSecsSinceEpoch(1709285400, Qt::UTC);

QVariantMap clip(const QString& path, double duration, double media, QVariantMap extra = {}) {
    QVariantMap map{{"mediaFilePath", path},
                    {"durationInSeconds", duration},
                    {"mediaDurationInSeconds", media},
                    {"mediaLastModificationDate", kMediaDate}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

struct Files {
    std::map<QString, QDateTime> dates;
    PlaylistDurationReader::ModificationDate lookup() const {
        return [this](const QString& path) -> std::optional<QDateTime> {
            const auto it = dates.find(path);
            if (it == dates.end())
                return std::nullopt;
            return it->second;
        };
    }
};

} // namespace

TEST(PlaylistDurationReader, MissingChangedAndOverlongClips) {
    Files files;
    // A file time carries a fraction that the stored date cannot hold.
    files.dates["/m/a.wav"] = kMediaDate.addMSecs(734);
    files.dates["/m/changed.wav"] = kMediaDate.addSecs(60);
    files.dates["/m/long.wav"] = kMediaDate;
    const QVariantMap root{
        {"clips",
         QVariantList{
             clip("/m/a.wav", 10, 12), clip("/m/gone.wav", 99, 99),
             clip("/m/changed.wav", 20, 5, {{"hasInPoint", true}, {"outPointInSeconds", 50.0}}),
             // The stored out point lies past the media end while an in point is set: media end minus in.
             clip("/m/long.wav", 40, 30,
                  {{"hasInPoint", true}, {"inPointInSeconds", 5.0}, {"outPointInSeconds", 45.0}}),
             QVariantMap{{"durationInSeconds", 77.0}}, // no path, no bookmark: adds nothing
         }}};
    QStringList lines;
    int missing = -1;
    const double total = PlaylistDurationReader::duration(
        root, "/p/show.ombrelplaylist", &missing, files.lookup(),
        [&lines](const QString& line, bool problem) { lines << (problem ? "! " : "") + line; });
    EXPECT_DOUBLE_EQ(total, 10 + 0 + 20 + 25);
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(lines, (QStringList{"Computing playlist duration...",
                                  "! File '/m/gone.wav' is missing in playlist '/p/show.ombrelplaylist'!",
                                  "Updating data for movie: '/m/changed.wav'"}));
}

TEST(PlaylistDurationReader, InPointPastTheEndIsSubstitutedUnderHasOutPoint) {
    Files files;
    files.dates["/m/x.wav"] = kMediaDate;
    // The in point is checked under hasOutPoint (not hasInPoint): stored files rely on that pairing.
    const QVariantMap root{
        {"clips", QVariantList{
                      clip("/m/x.wav", 8, 30,
                           {{"hasOutPoint", true}, {"inPointInSeconds", 35.0}, {"outPointInSeconds", 40.0}}),
                      clip("/m/x.wav", 8, 30, {{"hasInPoint", true}, {"inPointInSeconds", 35.0}}),
                  }}};
    int missing = -1;
    EXPECT_DOUBLE_EQ(PlaylistDurationReader::duration(root, "p", &missing, files.lookup(), {}),
                     (40 - 30) + 8);
    EXPECT_EQ(missing, 0);
}

TEST(PlaylistDurationReader, UnreadableRootCountsNothing) {
    int missing = -1;
    EXPECT_DOUBLE_EQ(PlaylistDurationReader::duration(QVariantList{}, "p", &missing, Files().lookup(), {}),
                     0.0);
    EXPECT_EQ(missing, 0);
}

TEST(PlaylistDurationReader, DatesCompareWithinTheSecond) {
    EXPECT_TRUE(PlaylistDurationReader::sameModificationDate(kMediaDate.addMSecs(999), kMediaDate));
    EXPECT_FALSE(PlaylistDurationReader::sameModificationDate(kMediaDate.addSecs(1), kMediaDate));
    EXPECT_FALSE(PlaylistDurationReader::sameModificationDate(QDateTime(), kMediaDate));
}

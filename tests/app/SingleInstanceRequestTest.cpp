// How a later launch's documents travel to the running program: in lines within the bound, every path
// once and in order, or, beyond what one launch may hand over, not at all.
#include "app/SingleInstance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QStringList pathsOfLength(int count, int length, QChar fill = QLatin1Char('x')) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString head = QStringLiteral("/music/%1/").arg(i);
        paths << head + QString(std::max(0, length - int(head.size())), fill);
    }
    return paths;
}

} // namespace

TEST(SingleInstanceRequest, EveryPathTravelsInOrderInLinesWithinTheBound) {
    struct Case {
        const char* name;
        QStringList paths;
    };
    const Case cases[] = {
        {"no document", {}},
        {"one document", pathsOfLength(1, 40)},
        {"a megabyte and a half", pathsOfLength(6000, 250)},
        // Control characters take six bytes each once escaped.
        {"names the escaping makes six times longer", pathsOfLength(3000, 200, QChar(1))},
        {"paths of 4 KB", pathsOfLength(1000, 4096)},
    };
    for (const Case& c : cases) {
        const QList<QByteArray> lines = SingleInstance::requestLines(c.paths);
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        QStringList received;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            EXPECT_LE(line.size(), SingleInstance::MaximumRequestLineBytes) << c.name << " line " << i;
            EXPECT_TRUE(line.endsWith('\n') && line.count('\n') == 1) << c.name << " line " << i;
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            // Every line but the last says that more follow.
            EXPECT_EQ(request.value("more").toBool(), i + 1 < lines.size()) << c.name << " line " << i;
            for (const QJsonValue& path : request.value("open").toArray())
                received << path.toString();
        }
        EXPECT_EQ(received, c.paths) << c.name;
        if (QJsonDocument(QJsonArray::fromStringList(c.paths)).toJson().size() >
            SingleInstance::MaximumRequestLineBytes)
            EXPECT_GT(lines.size(), 1) << c.name;
    }
}

TEST(SingleInstanceRequest, MoreThanOneLaunchMayHandOverIsRefusedWhole) {
    const qint64 pathBytes = 4000;
    const int count = int(SingleInstance::MaximumRequestBytes / pathBytes) + 100;
    EXPECT_TRUE(SingleInstance::requestLines(pathsOfLength(count, int(pathBytes))).isEmpty());
    EXPECT_FALSE(SingleInstance::requestLines(pathsOfLength(count - 1000, int(pathBytes))).isEmpty());
}

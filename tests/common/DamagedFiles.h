// Test helper: damaged copies of a good file for the readers of outside data. Every number of an XML
// property list in turn replaced by a value no reader may use as it is, and random corruptions.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <cstdint>
#include <future>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace damagedfiles {

// Whether a read of this FIFO ended within 20 s without a writer. A read that waits is let go by writers
// that open and close at once, so the test ends either way.
template <typename T>
bool endedWithoutAWriter(std::future<T>& read, const QByteArray& fifo) {
    const bool ended = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    while (read.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    return ended;
}

// NaN, the infinities and numbers beyond every integer and float range.
inline const QList<QByteArray>& oddNumbers() {
    static const QList<QByteArray> numbers = {
        "<real>nan</real>",
        "<real>inf</real>",
        "<real>-inf</real>",
        "<real>1e308</real>",
        "<real>-1e308</real>",
        "<real>1e39</real>",
        "<integer>9223372036854775807</integer>",
        "<integer>-9223372036854775808</integer>",
        "<integer>18446744073709551615</integer>",
        "<integer>-2147483649</integer>",
    };
    return numbers;
}

// The good document once for every number element in it and every odd number, that element replaced.
inline QList<QByteArray> withOddNumbers(const QByteArray& goodXml) {
    static const QRegularExpression number(QStringLiteral("<(real|integer)>[^<]*</(real|integer)>"));
    const QString text = QString::fromUtf8(goodXml);
    QList<QByteArray> variants;
    for (auto it = number.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        for (const QByteArray& odd : oddNumbers()) {
            QString damaged = text;
            damaged.replace(match.capturedStart(), match.capturedLength(), QString::fromUtf8(odd));
            variants << damaged.toUtf8();
        }
    }
    return variants;
}

// Random damage: bytes changed, runs cut out, the end cut off, or bytes inserted; the same for a seed.
inline QList<QByteArray> corruptions(const QByteArray& good, int count, uint32_t seed = 24) {
    std::mt19937 random(seed);
    const auto below = [&random](qsizetype n) {
        return qsizetype(random() % uint32_t(std::max<qsizetype>(n, 1)));
    };
    QList<QByteArray> damaged;
    damaged.reserve(count);
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = good;
        switch (i % 4) {
        case 0:
            for (int n = 1 + int(below(8)); n > 0 && !bytes.isEmpty(); --n)
                bytes[below(bytes.size())] = char(random());
            break;
        case 1:
            if (!bytes.isEmpty()) {
                const qsizetype at = below(bytes.size());
                bytes.remove(at, 1 + below(64));
            }
            break;
        case 2:
            bytes.truncate(below(bytes.size()));
            break;
        default: {
            const char* digits[] = {"9", "-", ".", "e999", "nan", "<", ">", "\xff"};
            bytes.insert(below(bytes.size() + 1), digits[below(8)]);
            break;
        }
        }
        damaged << bytes;
    }
    return damaged;
}

// A binary property list of the given objects, each its whole encoding, object 0 the root; references take
// one byte, offsets four. Each of `aliases` adds an index after the objects' that names the bytes of the
// object it gives.
inline QByteArray binaryList(const QList<QByteArray>& objects, const QList<int>& aliases = {}) {
    const auto bigEndian = [](quint64 value, int size) {
        QByteArray bytes;
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xFF));
        return bytes;
    };
    QByteArray out = "bplist00";
    QByteArray table;
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets << quint64(out.size());
        table += bigEndian(offsets.last(), 4);
        out += object;
    }
    for (const int alias : aliases)
        table += bigEndian(offsets.at(alias), 4);
    const quint64 tableOffset = quint64(out.size());
    return out + table + QByteArray(6, '\0') + char(4) + char(1) +
           bigEndian(quint64(objects.size() + aliases.size()), 8) + bigEndian(0, 8) +
           bigEndian(tableOffset, 8);
}

// Documents made to exhaust a reader, each as a playlist's or preset's root dictionary whose "clips" and
// "soundClips" hold the trap:
// - one 64 KiB data object referred to 65,536 times (128 KB on disk, 4 GiB when each reference is copied);
// - a dictionary claiming 2^63 entries (its count doubled wraps to nothing) and one claiming more entries
//   than the file has bytes.
inline QList<QByteArray> craftedBinaryLists() {
    const auto be32 = [](quint32 value) {
        QByteArray bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xFF));
        return bytes;
    };
    const QByteArray root = QByteArray("\xD2\x01\x02\x03\x03", 5); // {"clips": 3, "soundClips": 3}
    const QByteArray clipsKey = QByteArray("\x55") + "clips";
    const QByteArray soundClipsKey = QByteArray("\x5A") + "soundClips";
    const auto withTrap = [&](const QList<QByteArray>& trap) {
        return binaryList(QList<QByteArray>{root, clipsKey, soundClipsKey} + trap);
    };
    constexpr quint32 kReferences = 65536, kDataBytes = 64 * 1024;
    const QByteArray repeated =
        QByteArray("\xAF\x12", 2) + be32(kReferences) + QByteArray(kReferences, '\x04');
    const QByteArray data = QByteArray("\x4F\x12", 2) + be32(kDataBytes) + QByteArray(kDataBytes, 'x');
    const QByteArray wrapping = QByteArray("\xDF\x13\x80", 3) + QByteArray(7, '\0');
    const QByteArray beyondTheFile = QByteArray("\xDF\x12", 2) + be32(1u << 24) + QByteArray(8, '\x01');
    return {withTrap({repeated, data}), withTrap({wrapping}), withTrap({beyondTheFile})};
}

// An XML property list whose root dictionary holds, under "clips", `levels` arrays nested one in the
// next (3 MB for 200,000 levels), closed or cut off where it is deepest.
inline QByteArray deepXml(int levels, bool closed = true) {
    QByteArray out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>clips</key>";
    out.reserve(out.size() + qsizetype(levels) * 15 + 32);
    for (int i = 0; i < levels; ++i)
        out += "<array>";
    if (!closed)
        return out;
    for (int i = 0; i < levels; ++i)
        out += "</array>";
    return out + "</dict>\n</plist>\n";
}

// `levels` arrays, each followed by a <plist> holding `wrapped`: libplist takes such a <plist> as a
// wrapper and leaves the array open, so the tree is `levels` deep.
inline QByteArray wrappedDeepXml(int levels, const QByteArray& wrapped) {
    const QByteArray level = "<array><plist>" + wrapped + "</plist>";
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    out.reserve(out.size() + qsizetype(levels) * (level.size() + 8) + 32);
    for (int i = 0; i < levels; ++i)
        out += level;
    for (int i = 0; i < levels; ++i)
        out += "</array>";
    return out + "\n</plist>\n";
}

// One dictionary of `keys` distinct keys, each naming true (24 bytes a key).
inline QByteArray manyKeysXml(int keys) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>";
    out.reserve(out.size() + qsizetype(keys) * 24 + 32);
    for (int i = 0; i < keys; ++i)
        out += "<key>k" + QByteArray::number(i).rightJustified(7, '0') + "</key><true/>";
    return out + "</dict>\n</plist>\n";
}

// An array of `items` small dictionaries (67 bytes each): a large document that libplist reads for seconds
// (200 MB for 3,000,000).
inline QByteArray largeArrayXml(int items) {
    const QByteArray item = "<dict><key>title</key><string>A clip of the station</string></dict>";
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>";
    out.reserve(out.size() + qsizetype(items) * item.size() + 32);
    for (int i = 0; i < items; ++i)
        out += item;
    return out + "</array>\n</plist>\n";
}

inline QByteArray fileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace damagedfiles

#include "ClipPasteboard.h"

#include "clips/ClipEntryBudget.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace {

QPointer<QObject>& lastSource() {
    static QPointer<QObject> source;
    return source;
}

const QString kDocumentType = QStringLiteral("DocumentType");
const QString kPlaylistItemsData = QStringLiteral("PlaylistItemsData");

// The last clip data written or read, with its form: a drag asks for it at every pointer move, a paste
// twice, and data this program wrote need not be read back at all.
struct KnownForm {
    QByteArray bytes;
    QVariantMap form;
};
KnownForm& knownForm() {
    static KnownForm known;
    return known;
}

QVariantMap clipForm(const QMimeData* data) {
    if (!data || !data->hasFormat(ClipPasteboard::clipMimeType()))
        return {};
    KnownForm& known = knownForm();
    const QByteArray bytes = data->data(ClipPasteboard::clipMimeType());
    if (!bytes.isSharedWith(known.bytes) && bytes != known.bytes)
        known = {bytes, platform::PropertyList::read(bytes).toMap()};
    return known.form;
}

} // namespace

QStringList ClipPasteboard::acceptedDropTypes() {
    return {clipMimeType(), QStringLiteral("text/uri-list"), promisedFileMimeType(), musicTracksMimeType()};
}

QMimeData* ClipPasteboard::mimeDataForClips(const QList<SoundClipPtr>& clips, const QString& documentType) {
    QVariantList forms;
    QStringList paths;
    QList<QUrl> urls;
    for (const SoundClipPtr& clip : clips) {
        if (!clip)
            continue;
        forms.append(clip->dictionary());
        const QString path = clip->mediaFilePath();
        if (!path.isEmpty()) {
            paths.append(path);
            urls.append(QUrl::fromLocalFile(path));
        }
    }
    // The clips travel as their dictionaries inside the property list, the form the preset window reads.
    const QVariantMap form{{kDocumentType, documentType}, {kPlaylistItemsData, forms}};
    auto* data = new QMimeData;
    // Binary: it reads many times faster than XML, and the data never leaves the program.
    const QByteArray bytes = platform::PropertyList::write(form, platform::PropertyList::Format::Binary);
    knownForm() = {bytes, form};
    data->setData(clipMimeType(), bytes);
    data->setText(paths.join(QLatin1Char('\r')));
    data->setUrls(urls);
    return data;
}

QString ClipPasteboard::documentType(const QMimeData* data) {
    return clipForm(data).value(kDocumentType).toString();
}

std::optional<QList<SoundClipPtr>> ClipPasteboard::clips(const QMimeData* data) {
    const QVariantMap form = clipForm(data);
    QVariant items = form.value(kPlaylistItemsData);
    ClipEntryBudget::Document document = ClipEntryBudget::Document::of(data->data(clipMimeType()));
    if (items.typeId() == QMetaType::QByteArray) { // an archived array, its entries in binary
        items = platform::KeyedUnarchiver::unarchivedObjectWithData(items.toByteArray());
        document.form = ClipEntryBudget::Form::Binary;
    }
    if (items.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    // What the entries build is the data's share: one clip named a million times in a few megabytes
    // of a drop would build a million clips.
    ClipEntryBudget budget(document);
    const QVariantList entries = items.toList();
    if (!budget.admits(entries.size()))
        return std::nullopt;
    QList<SoundClipPtr> clips;
    for (const QVariant& item : entries) {
        if (!budget.takeEntry())
            return std::nullopt;
        SoundClipPtr clip = item.typeId() == QMetaType::QVariantMap
                                ? SoundClip::clipWithDictionary(item.toMap())
                                : SoundClip::clipWithEncodedObject(item);
        if (!clip)
            return std::nullopt;
        clips.append(clip);
    }
    return clips;
}

QList<QUrl> ClipPasteboard::sortedFileURLs(const QMimeData* data) {
    QStringList paths;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

QList<QUrl> ClipPasteboard::musicTrackURLs(const QByteArray& propertyList) {
    const QVariantMap root = platform::PropertyList::read(propertyList).toMap();
    const QVariantMap tracks = root.value(QStringLiteral("Tracks")).toMap();
    QList<QUrl> urls;
    for (const QVariant& playlist : root.value(QStringLiteral("Playlists")).toList()) {
        for (const QVariant& item : playlist.toMap().value(QStringLiteral("Playlist Items")).toList()) {
            const QVariant trackID = item.toMap().value(QStringLiteral("Track ID"));
            if (!trackID.isValid())
                continue;
            const auto track = tracks.constFind(trackID.toString());
            if (track == tracks.constEnd())
                continue;
            const QString location = track->toMap().value(QStringLiteral("Location")).toString();
            if (!location.isEmpty())
                urls.append(QUrl(location));
        }
    }
    return urls;
}

void ClipPasteboard::setLastCopySource(QObject* source) {
    lastSource() = source;
}

QObject* ClipPasteboard::lastCopySource() {
    return lastSource().data();
}

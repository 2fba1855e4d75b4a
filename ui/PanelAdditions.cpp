/*
 * Turns type identifiers or file name extensions into the name filters of a file dialog. The
 * UTTypesFor methods look the types up in one shared table, nameFiltersForContentTypes builds the
 * filter strings, and setAllowedContentTypes puts them on the dialog. Types registered at run time
 * join the same table, so registration has to come before the look-up that should find them.
 * Look-ups return copies, so a dialog that is already set up keeps its filters when the table
 * changes.
 */
#include "PanelAdditions.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QMimeDatabase>

#include <mutex>

namespace {

// The mutex guards the list, so code that reads or changes types has to hold it. It is not
// recursive: a method holding it must not call another one that locks.
struct Table {
    std::mutex mutex;
    QList<ContentType> types;
};

// The identifiers the application and its frameworks ask for; everything else comes from the MIME database.
Table& table() {
    // Created on the first call and deliberately not deleted, so the table can still be used while
    // other static objects are destroyed at exit.
    static Table* t = [] {
        auto* t = new Table;
        const QStringList images{"png", "jpg",  "jpeg", "gif",  "tiff", "tif",
                                 "bmp", "heic", "heif", "webp", "ico"};
        const QStringList audio{"mp3",  "mpa", "m4a", "aac",  "wav", "wave", "aiff", "aif",  "aifc", "caf",
                                "flac", "ogg", "oga", "opus", "wma", "ra",   "mid",  "midi", "iff"};
        const QStringList movies{"mov", "mp4", "m4v", "avi", "mpg", "mpeg", "mkv", "webm"};
        // The order matters where types tie: "m4a" belongs to two entries with one extension each,
        // and the look-up by extension returns the first, public.mpeg-4-audio.
        t->types = {
            {"public.image", images, "image/*", "Images"},
            {"public.png", {"png"}, "image/png", "PNG image"},
            {"public.jpeg", {"jpg", "jpeg"}, "image/jpeg", "JPEG image"},
            {"com.compuserve.gif", {"gif"}, "image/gif", "GIF image"},
            {"public.tiff", {"tiff", "tif"}, "image/tiff", "TIFF image"},
            {"com.microsoft.bmp", {"bmp"}, "image/bmp", "BMP image"},
            {"public.heic", {"heic"}, "image/heic", "HEIC image"},
            {"org.webmproject.webp", {"webp"}, "image/webp", "WebP image"},
            {"public.audio", audio, "audio/*", "Audio"},
            {"public.mp3", {"mp3"}, "audio/mpeg", "MP3 audio"},
            {"public.mpeg-4-audio", {"m4a"}, "audio/mp4", "MPEG-4 audio"},
            {"com.apple.m4a-audio", {"m4a"}, "audio/mp4", "MPEG-4 audio"},
            {"public.aac-audio", {"aac"}, "audio/aac", "AAC audio"},
            {"com.microsoft.waveform-audio", {"wav", "wave"}, "audio/x-wav", "Wave audio"},
            {"public.aiff-audio", {"aiff", "aif"}, "audio/x-aiff", "AIFF audio"},
            {"public.aifc-audio", {"aifc"}, "audio/x-aifc", "AIFF-C audio"},
            {"com.apple.coreaudio-format", {"caf"}, "audio/x-caf", "Core Audio file"},
            {"org.xiph.flac", {"flac"}, "audio/flac", "FLAC audio"},
            {"org.xiph.ogg-audio", {"ogg", "oga"}, "audio/ogg", "Ogg audio"},
            {"org.xiph.opus", {"opus"}, "audio/opus", "Opus audio"},
            {"com.microsoft.windows-media-wma", {"wma"}, "audio/x-ms-wma", "Windows Media audio"},
            {"com.real.realaudio", {"ra"}, "audio/vnd.rn-realaudio", "RealAudio"},
            {"public.midi-audio", {"mid", "midi"}, "audio/midi", "MIDI file"},
            {"public.m3u-playlist", {"m3u", "m3u8"}, "audio/x-mpegurl", "M3U playlist"},
            {"public.movie", movies, "video/*", "Movies"},
            {"com.apple.quicktime-movie", {"mov"}, "video/quicktime", "QuickTime movie"},
            {"public.mpeg-4", {"mp4"}, "video/mp4", "MPEG-4 movie"},
            {"public.avi", {"avi"}, "video/x-msvideo", "AVI movie"},
            {"public.plain-text", {"txt", "text"}, "text/plain", "Plain text"},
            {"public.comma-separated-values-text", {"csv"}, "text/csv", "CSV text"},
            {"public.xml", {"xml"}, "application/xml", "XML"},
            {"public.json", {"json"}, "application/json", "JSON"},
            {"com.apple.property-list", {"plist"}, "application/x-plist", "Property list"},
            {"public.zip-archive", {"zip"}, "application/zip", "Zip archive"},
            {"com.adobe.pdf", {"pdf"}, "application/pdf", "PDF document"},
            {"public.data", {}, "application/octet-stream", "Any file"},
            {"public.item", {}, "application/octet-stream", "Any item"},
        };
        return t;
    }();
    return *t;
}

} // namespace

QList<ContentType> PanelAdditions::UTTypesForIdentifiers(const QStringList& identifiers) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    QList<ContentType> result;
    // The result follows the order of the request, and an identifier given twice appears twice.
    for (const QString& identifier : identifiers)
        for (const ContentType& type : t.types)
            if (type.identifier.compare(identifier, Qt::CaseInsensitive) == 0) {
                result.append(type);
                // The first match ends the search, so a registered type at the front hides a later
                // entry with the same identifier.
                break;
            }
    return result;
}

QList<ContentType> PanelAdditions::UTTypesForExtensions(const QStringList& extensions) {
    Table& t = table();
    QList<ContentType> result;
    // Taken by value because the text is normalised in place: ".MP3" becomes "mp3", the lower-case
    // form the table uses.
    for (QString extension : extensions) {
        if (extension.startsWith(u'.'))
            extension.remove(0, 1);
        extension = extension.toLower();
        // A lone dot leaves nothing to look up.
        if (extension.isEmpty())
            continue;
        // Example: "wav" is in public.audio with 19 extensions and in com.microsoft.waveform-audio
        // with 2, so the latter wins. "mpa" is only in public.audio and gets that. On equal counts
        // the earlier entry stays.
        ContentType found;
        {
            // The inner scope releases the lock before the MIME database is asked, which needs
            // nothing from the table.
            std::lock_guard lock(t.mutex);
            // The most specific type: one whose own extensions are few.
            for (const ContentType& type : t.types)
                if (type.extensions.contains(extension) &&
                    (!found.isValid() || type.extensions.size() < found.extensions.size()))
                    found = type;
        }
        if (!found.isValid()) {
            // The file name is made up and matched by its extension alone, so no such file has to
            // exist. The database answers an unknown extension with its default type, which is
            // rejected below so that the extension is left out.
            const QMimeType mime =
                QMimeDatabase().mimeTypeForFile("file." + extension, QMimeDatabase::MatchExtension);
            if (mime.isValid() && !mime.isDefault())
                found = {QStringLiteral("dyn.mime.") + mime.name(), {extension}, mime.name(), mime.comment()};
        }
        if (found.isValid()) {
            // A panel limited by extension offers that extension, not the type's siblings.
            found.extensions = {extension};
            result.append(found);
        }
    }
    return result;
}

QStringList PanelAdditions::nameFiltersForContentTypes(const QList<ContentType>& types) {
    const auto patterns = [](const QStringList& extensions) {
        QStringList out;
        // Both cases are listed because name patterns can be matched case-sensitively: "jpg" gives
        // "*.jpg *.JPG". An extension without letters gives the same pattern twice, which
        // removeDuplicates reduces to one.
        for (const QString& e : extensions)
            out << "*." + e << "*." + e.toUpper();
        out.removeDuplicates();
        return out;
    };
    QStringList all, filters;
    for (const ContentType& type : types) {
        all << type.extensions;
        if (!type.extensions.isEmpty())
            filters << QStringLiteral("%1 (%2)").arg(type.description, patterns(type.extensions).join(u' '));
    }
    all.removeDuplicates();
    // Types without extensions, such as public.data, add no pattern. If no type has one, the empty
    // list tells setAllowedContentTypes to allow every file.
    if (all.isEmpty())
        return {};
    // Different types can give the same text: both m4a entries become "MPEG-4 audio (*.m4a
    // *.M4A)". Removing repeats before counting leaves one filter here, and then no combined entry
    // is added.
    filters.removeDuplicates();
    if (filters.size() > 1)
        filters.prepend(QStringLiteral("All allowed files (%1)").arg(patterns(all).join(u' ')));
    return filters;
}

void PanelAdditions::setAllowedContentTypes(QFileDialog* panel, const QList<ContentType>& types) {
    // The two convenience methods below pass their panel on unchecked and rely on this test.
    if (!panel)
        return;
    const QStringList filters = nameFiltersForContentTypes(types);
    // The filters are replaced even when nothing is limited, or those of an earlier call would
    // stay on the dialog.
    if (filters.isEmpty()) {
        panel->setNameFilters({QFileDialog::tr("All Files (*)")});
        return;
    }
    panel->setNameFilters(filters);
    // The first filter is the combined one when there are several, so the dialog opens showing all
    // allowed files.
    panel->selectNameFilter(filters.first());
}

void PanelAdditions::setAllowedContentTypeIdentifiers(QFileDialog* panel, const QStringList& identifiers) {
    setAllowedContentTypes(panel, UTTypesForIdentifiers(identifiers));
}

void PanelAdditions::setAllowedFileExtensions(QFileDialog* panel, const QStringList& extensions) {
    setAllowedContentTypes(panel, UTTypesForExtensions(extensions));
}

void PanelAdditions::registerContentType(const ContentType& type) {
    // An invalid type is ignored without a message.
    if (!type.isValid())
        return;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // Equal entries are taken out first, so registering a type again moves it to the front instead
    // of listing it twice.
    t.types.removeAll(type);
    // Ahead of the built-in entries, so the application's own types win the look-ups.
    t.types.prepend(type);
}

void PanelAdditions::unregisterContentType(const ContentType& type) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // Removes every equal entry; a type that is not in the table is no error.
    t.types.removeAll(type);
}

void PanelAdditions::showAlertForMissingType(const QString& type, QWidget* parent) {
    QMessageBox alert(QMessageBox::Critical, QStringLiteral("Debug Only Alert"),
                      QStringLiteral("No UTType defined for \"%1\", add identifier and extention in "
                                     "Application-info.plist in Imported Type Identifier")
                          .arg(type),
                      QMessageBox::Ok, parent);
    // Modal: the call returns only after the message is dismissed.
    alert.exec();
}

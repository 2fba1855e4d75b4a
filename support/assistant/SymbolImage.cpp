#include "support/assistant/SymbolImage.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

namespace {
struct Source {
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

const QHash<QString, Source>& sources() {
    static const QHash<QString, Source> table{
        {"book.circle", {"help-contents", QStyle::SP_DialogHelpButton}},
        {"paperplane.circle", {"mail-send", QStyle::SP_ArrowForward}},
        {"folder.circle", {"folder", QStyle::SP_DirIcon}},
        {"folder", {"folder-open", QStyle::SP_DirOpenIcon}},
        {"folder.badge.gearshape", {"folder-saved-search", QStyle::SP_DirIcon}},
        {"arrow.left", {"go-previous", QStyle::SP_ArrowBack}},
        {"doc.badge.plus", {"document-new", QStyle::SP_FileIcon}},
        {"doc.text.magnifyingglass", {"edit-find", QStyle::SP_FileDialogContentsView}},
        {"square.and.pencil.circle.fill", {"document-edit", QStyle::SP_FileDialogDetailedView}},
        {"checkmark.circle.fill", {"emblem-default", QStyle::SP_DialogApplyButton}},
        {"doc.on.clipboard.fill", {"edit-copy", QStyle::SP_FileLinkIcon}},
        {"xmark.circle.fill", {"window-close", QStyle::SP_DialogCloseButton}},
        {"tray.and.arrow.down.fill", {"document-import", QStyle::SP_DriveHDIcon}},
        {"plus", {"list-add", QStyle::SP_FileDialogNewFolder}},
        {"minus", {"list-remove", QStyle::SP_TrashIcon}},
    };
    return table;
}
} // namespace

QIcon SymbolImage::icon(const QString& symbolName) {
    const auto found = sources().constFind(symbolName);
    if (found == sources().constEnd())
        return {};
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(found->themeName));
    return themed.isNull() ? QApplication::style()->standardIcon(found->fallback) : themed;
}

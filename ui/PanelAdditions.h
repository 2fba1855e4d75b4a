// Open and save panel additions: allowed files by type identifier or by file name extension, as
// QFileDialog name filters. Main thread for the dialog calls; the look-ups are thread-safe.
#pragma once

#include "ContentType.h"

#include <QList>
#include <QStringList>

class QFileDialog;
class QWidget;

class PanelAdditions {
public:
    // The known types for the identifiers, in order; unknown identifiers are left out.
    static QList<ContentType> UTTypesForIdentifiers(const QStringList& identifiers);
    // The types for the extensions (case-insensitive, without the dot), in order; unknown ones are left out.
    static QList<ContentType> UTTypesForExtensions(const QStringList& extensions);

    // Limits the dialog to the types; with none known, every file is allowed (as with an empty list).
    static void setAllowedContentTypeIdentifiers(QFileDialog* panel, const QStringList& identifiers);
    static void setAllowedFileExtensions(QFileDialog* panel, const QStringList& extensions);
    static void setAllowedContentTypes(QFileDialog* panel, const QList<ContentType>& types);
    // "Name (*.a *.A ...)" filters: all allowed types together first, then each type alone.
    static QStringList nameFiltersForContentTypes(const QList<ContentType>& types);

    // Adds or replaces a type of the application's own (its document types) in the table.
    static void registerContentType(const ContentType& type);
    // Takes the type out of the table again.
    static void unregisterContentType(const ContentType& type);

    static void showAlertForMissingType(const QString& type, QWidget* parent = nullptr);
};

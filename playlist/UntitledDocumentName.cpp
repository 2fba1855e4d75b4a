/*
 * Counts up from 1 once the base is taken: with "Show" and "Show 2" open, it gives "Show 1".
 */
#include "UntitledDocumentName.h"

QString UntitledDocumentName::nextName(const QString& base, const QStringList& openNames) {
    if (!openNames.contains(base))
        return base;
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("%1 %2").arg(base).arg(n);
        if (!openNames.contains(name))
            return name;
    }
}

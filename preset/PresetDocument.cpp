#include "PresetDocument.h"

QString PresetDocument::fileType() {
    return QStringLiteral("OmbrelPresetDocument");
}

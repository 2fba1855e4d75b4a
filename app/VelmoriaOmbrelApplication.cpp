/*
 * Ties the generic application object to this product: it supplies the library credits for the
 * licence text and looks up the configured outputs through the application delegate.
 */
#include "VelmoriaOmbrelApplication.h"

#include "app/AppDelegate.h"

VelmoriaOmbrelApplication::VelmoriaOmbrelApplication(int& argc, char** argv)
    : QuintarApplication(argc, argv) {}

QString VelmoriaOmbrelApplication::applicationAdditionalLicenseInfo() const {
    return libraryCredits();
}

QString VelmoriaOmbrelApplication::libraryCredits() {
    return QStringLiteral(
        "This software uses Qt (LGPL v3, https://www.qt.io/licensing), FFmpeg (LGPL v2.1 or later, "
        "https://ffmpeg.org/legal.html), libsoxr (LGPL v2.1), libplist (LGPL v2.1), ALSA lib (LGPL v2.1), "
        "hidapi (BSD), libjpeg-turbo (IJG and BSD licences) and OpenSSL (Apache 2.0). The LGPL libraries are "
        "linked dynamically and can be replaced; their sources are available from their projects.");
}

// The delegate keeps ownership of the returned object, so callers must check for null and not
// delete it.
ConfiguredOutputs* VelmoriaOmbrelApplication::outputs() const {
    AppDelegate* delegate = AppDelegate::safeApplicationDelegate();
    return delegate ? &delegate->configuredOutputs() : nullptr;
}

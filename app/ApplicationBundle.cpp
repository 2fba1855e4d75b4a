/*
 * Returns facts fixed at build time as strings, and gathers them into one map for callers that
 * look values up by bundle key. Both version getters read the same macro, so the two versions are
 * equal.
 */
#include "ApplicationBundle.h"

#ifndef OMBREL_VERSION
// Used when the build passes no version. A build that does pass one must give a quoted literal,
// since QStringLiteral takes nothing else.
#define OMBREL_VERSION "0.0.0"
#endif

QString ApplicationBundle::bundleName() {
    return QStringLiteral("Velmoria Ombrel");
}

QString ApplicationBundle::bundleIdentifier() {
    return QStringLiteral("com.quintarmedia.VelmoriaOmbrel");
}

QString ApplicationBundle::shortVersionString() {
    return QStringLiteral(OMBREL_VERSION);
}

QString ApplicationBundle::bundleVersion() {
    return QStringLiteral(OMBREL_VERSION);
}

QString ApplicationBundle::downloadURL() {
    return QString();
}

QString ApplicationBundle::iconName() {
    return QStringLiteral("com.quintarmedia.VelmoriaOmbrel");
}

// The resource lives in a static library: nothing would pull it into the program without this call.
static void initApplicationIconResource() {
    Q_INIT_RESOURCE(ApplicationIcon);
}

QIcon ApplicationBundle::applicationIcon() {
    // The static runs its initializer once, on the first call, so the resource is registered
    // before the fallback path below is read.
    static const bool initialized = (initApplicationIconResource(), true);
    Q_UNUSED(initialized);
    return QIcon::fromTheme(iconName(), QIcon(QStringLiteral(":/icons/com.quintarmedia.VelmoriaOmbrel.png")));
}

QVariantMap ApplicationBundle::infoDictionary() {
    return {{QStringLiteral("CFBundleName"), bundleName()},
            {QStringLiteral("CFBundleIdentifier"), bundleIdentifier()},
            {QStringLiteral("CFBundleShortVersionString"), shortVersionString()},
            {QStringLiteral("CFBundleVersion"), bundleVersion()},
            {QStringLiteral("applicationDownloadURL"), downloadURL()}};
}

#include "ApplicationBundle.h"

#ifndef OMBREL_VERSION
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

QVariantMap ApplicationBundle::infoDictionary() {
    return {{QStringLiteral("CFBundleName"), bundleName()},
            {QStringLiteral("CFBundleIdentifier"), bundleIdentifier()},
            {QStringLiteral("CFBundleShortVersionString"), shortVersionString()},
            {QStringLiteral("CFBundleVersion"), bundleVersion()},
            {QStringLiteral("applicationDownloadURL"), downloadURL()}};
}

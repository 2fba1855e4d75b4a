/*
 * Parses dotted version text into numbers and ranks two versions by them. Parsing reports no
 * failure: a missing or non-numeric part reads as 0, so the comparisons work on whatever the text
 * gave.
 */
#include "QuintarVersion.h"

#include <QStringList>

namespace {
// Leading digits as a number; text without them reads as 0.
int leadingNumber(const QString& text) {
    int value = 0;
    for (const QChar c : text.trimmed()) {
        if (!c.isDigit())
            break;
        // Tested before the multiplication: the largest value let through, 100000000, grows to at
        // most 1000000009, which still fits an int. Further digits are dropped.
        if (value > 100000000)
            break;
        value = value * 10 + c.digitValue();
    }
    return value;
}
} // namespace

QuintarVersion QuintarVersion::fromString(const QString& text) {
    QuintarVersion version;
    version.mText = text;
    const QStringList parts = text.split(QLatin1Char('.'));
    version.mMajor = leadingNumber(parts.value(0));
    const auto readPart = [&version](const QString& part, int& number) {
        const qsizetype beta = part.indexOf(QLatin1Char('b'), 0, Qt::CaseInsensitive);
        if (beta >= 0) {
            number = leadingNumber(part.left(beta));
            version.mBetaNumber = leadingNumber(part.mid(beta + 1));
            version.mIsBeta = true;
        } else {
            number = leadingNumber(part);
            version.mBetaNumber = 0;
        }
    };
    if (parts.size() > 1) {
        readPart(parts.at(1), version.mMinor);
        if (!version.mIsBeta)
            version.mPatch = 0;
    }
    // For "2.3.1b5" the second part has given minor 3 and beta number 0; this one sets patch 1,
    // beta number 5 and the beta flag.
    if (parts.size() > 2)
        readPart(parts.at(2), version.mPatch);
    return version;
}

bool QuintarVersion::isNewerThan(const QuintarVersion& other) const {
    if (mMajor != other.mMajor)
        return mMajor > other.mMajor;
    if (mMinor != other.mMinor)
        return mMinor > other.mMinor;
    if (mPatch != other.mPatch)
        return mPatch > other.mPatch;
    if (mIsBeta != other.mIsBeta)
        return !mIsBeta;
    if (mIsBeta)
        return mBetaNumber > other.mBetaNumber;
    return false;
}

const QuintarVersion& QuintarVersion::newer(const QuintarVersion& held, const QuintarVersion& candidate) {
    // The result refers to one of the arguments, so both must outlive its use.
    return candidate.isNewerThan(held) ? candidate : held;
}

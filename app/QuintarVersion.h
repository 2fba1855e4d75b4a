// A version of the maker's products as the release notes give it: "major.minor.patch", where a "b" in the
// second or third part starts a beta number ("2.4b1", "2.3.1b5"). A value; any thread.
#pragma once

#include <QString>

class QuintarVersion {
public:
    QuintarVersion() = default;
    static QuintarVersion fromString(const QString& text);

    int major() const { return mMajor; }
    int minor() const { return mMinor; }
    int patch() const { return mPatch; }
    int betaNumber() const { return mBetaNumber; }
    bool isBeta() const { return mIsBeta; }
    QString text() const { return mText; }

    // Greater major, then minor, then patch; with equal numbers a release is newer than a beta, and of two
    // betas the higher beta number. Equal versions are not newer.
    bool isNewerThan(const QuintarVersion& other) const;
    // The newer of the two; the held one when nothing decides.
    static const QuintarVersion& newer(const QuintarVersion& held, const QuintarVersion& candidate);

private:
    int mMajor = 0;
    int mMinor = 0;
    int mPatch = 0;
    int mBetaNumber = 0;
    bool mIsBeta = false;
    QString mText;
};

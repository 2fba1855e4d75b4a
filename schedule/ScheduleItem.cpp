#include "ScheduleItem.h"

#include "LocalDateTimeParser.h"
#include "SchedulePlaylistHost.h"

#include "platform/PlistValue.h"

#include <QDir>
#include <QFileInfo>

std::optional<ScheduleItem> ScheduleItem::fromLine(const QString& line, const LineContext& context) {
    // The first four TAB-separated fields are read; the rest of a line of many is not split up.
    QStringList fields;
    for (qsizetype start = 0; fields.size() < 4;) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'), start);
        if (tab < 0) {
            fields << line.mid(start);
            break;
        }
        fields << line.mid(start, tab - start);
        start = tab + 1;
    }
    if (fields.size() < 4 || fields.at(2).isEmpty())
        return std::nullopt;

    ScheduleItem item;
    item.mDurationProvider = context.duration;
    item.mPlaylistPath = QDir(context.scheduleFolder).absoluteFilePath(fields.at(2));
    if (!context.exists || !context.exists(item.mPlaylistPath))
        return std::nullopt;
    if (item.duration() < MinimumDuration)
        return std::nullopt;
    item.mShouldLoop = leadingInteger(fields.at(3)) != 0;
    item.mHasStartDateTime = fields.at(0).size() >= 2 && fields.at(1).size() >= 2;
    if (item.mHasStartDateTime) {
        const LocalDateTimeParser& parser = context.parser ? *context.parser : LocalDateTimeParser::shared();
        item.mStartDate = parser.parse(fields.at(0) + QLatin1Char(' ') + fields.at(1), &item.mStartMovedTo);
    }
    item.mIsValid = true;
    return item;
}

int ScheduleItem::leadingInteger(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    long long value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        value = std::min<long long>(value * 10 + (text.at(i).unicode() - '0'), INT_MAX);
    return int(negative ? -value : value);
}

QString ScheduleItem::playlistNameString() const {
    return mPlaylistPath.isEmpty() ? QString() : QFileInfo(mPlaylistPath).completeBaseName();
}

double ScheduleItem::duration() {
    if (mDuration == 0.0 && mDurationProvider && !mPlaylistPath.isEmpty()) {
        mDuration = mDurationProvider(mPlaylistPath, &mMissingClips);
        // The engine steps through the schedule by durations: one that is no length of time is none.
        if (!platform::PlistValue::isDuration(mDuration))
            mDuration = 0.0;
    }
    return mDuration;
}

bool ScheduleItem::hasWindowController(const SchedulePlaylistHost& host) const {
    return mHoldsWindowController && host.isOpen(mPlaylistPath);
}

void ScheduleItem::setAlreadyStarted(SchedulePlaylistHost& host, bool started) {
    mAlreadyStarted = started;
    if (started && host.isOpen(mPlaylistPath))
        host.setIsUsedByTheScheduler(mPlaylistPath, true);
}

void ScheduleItem::setShouldLoop(SchedulePlaylistHost& host, bool loop) {
    mShouldLoop = loop;
    if (hasWindowController(host))
        host.setLoop(mPlaylistPath, loop);
}

void ScheduleItem::setIsUsedByTheScheduler(SchedulePlaylistHost& host, bool used) {
    if (hasWindowController(host))
        host.setIsUsedByTheScheduler(mPlaylistPath, used);
}

bool ScheduleItem::openScheduledPlaylistWithConfiguredOutputUniqueID(SchedulePlaylistHost& host,
                                                                     const QString& outputUniqueID) {
    mHoldsWindowController = false;
    if (!host.openPlaylist(mPlaylistPath)) {
        mShouldBeSkipped = true;
        mAlreadyOpened = false;
        return false;
    }
    mHoldsWindowController = true;
    // A window without that output keeps its own.
    host.selectConfiguredOutputWithUniqueID(mPlaylistPath, outputUniqueID);
    mAlreadyOpened = true;
    host.setIsUsedByTheScheduler(mPlaylistPath, true);
    host.pressLoopButton(mPlaylistPath, mShouldLoop);
    host.pressChainButton(mPlaylistPath, true);
    if (host.firstOnlineClipIndex(mPlaylistPath) >= 0) {
        mShouldBeSkipped = false;
        return true;
    }
    // Nothing of it can play: the window goes again and the schedule passes over the item.
    mShouldBeSkipped = true;
    closeScheduledPlaylist(host, true);
    return false;
}

ScheduleItem::StartResult ScheduleItem::startScheduledPlaylist(SchedulePlaylistHost& host) {
    if (!mAlreadyOpened || !host.isOpen(mPlaylistPath)) {
        mShouldBeSkipped = true;
        return StartResult::NotOpened;
    }
    const int clip = host.firstOnlineClipIndex(mPlaylistPath);
    if (clip < 0) {
        closeScheduledPlaylist(host, true);
        mShouldBeSkipped = true;
        return StartResult::NoOnlineClip;
    }
    host.setMustStop(mPlaylistPath, false);
    host.startClip(mPlaylistPath, clip, -1.0);
    host.setIsUsedByTheScheduler(mPlaylistPath, true);
    mAlreadyStarted = true;
    host.setLockPlayback(mPlaylistPath, true);
    return StartResult::Started;
}

bool ScheduleItem::startScheduledPlaylistAtPosition(SchedulePlaylistHost& host, double position,
                                                    bool entireClipOnly) {
    if (!mAlreadyOpened || !host.isOpen(mPlaylistPath))
        return false;
    host.setIsUsedByTheScheduler(mPlaylistPath, true);
    host.setLockPlayback(mPlaylistPath, true);
    mAlreadyStarted = host.startPlaybackAtAbsolutePosition(mPlaylistPath, position, entireClipOnly, true);
    return mAlreadyStarted;
}

void ScheduleItem::closeScheduledPlaylist(SchedulePlaylistHost& host, bool closeDocument) {
    if (!host.isOpen(mPlaylistPath))
        return;
    mAlreadyOpened = false;
    mAlreadyStarted = false;
    mHoldsWindowController = true;
    host.setAbsoluteStartTime(mPlaylistPath, mSavedAbsoluteStartTime);
    if (closeDocument && !host.closeHasBeenRequested(mPlaylistPath))
        host.requestClose(mPlaylistPath);
}

void ScheduleItem::positionDocumentWindowWithFrame(SchedulePlaylistHost& host, const QRect& frame) {
    if (hasWindowController(host))
        host.setWindowFrame(mPlaylistPath, frame);
}

void ScheduleItem::doubleClick(SchedulePlaylistHost& host) {
    if (!host.openForOperator(mPlaylistPath))
        return;
    mHoldsWindowController = true;
    host.setLoop(mPlaylistPath, mShouldLoop);
    host.setChain(mPlaylistPath, true);
}

/*
 * Checks the rules behind the playlist's rows with plain values, no window needed: text search, in
 * and out points, waveform scrolling, keys, row looks and the analysis bar's animation states.
 * Most of the tested calls keep no state between them. ClipPointEditor is given the clip and
 * changes it in place, so the tests look both at the points it returns and at what the clip then
 * holds. AnalysisBarState remembers its state, which makes the order of calls in its test part of
 * what is tested. The tables of cases print their inputs or a description on failure, so a broken
 * row can be told from its neighbours.
 */
#include "PlaylistTestClips.h"

#include "clips/WaveformViewModel.h"
#include "playlist/AnalysisBarState.h"
#include "playlist/ClipPointEditor.h"
#include "playlist/PlaylistKeyCommands.h"
#include "playlist/PlaylistRowAppearance.h"
#include "playlist/PlaylistSearch.h"
#include "playlist/WaveformZoom.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The same text goes in as the clip's name and as its display name, so a test can count on finding
// a clip by it until it sets other texts. Rows are numbered in the order of the list, from 0.
QList<SoundClipPtr> named(const QStringList& names) {
    QList<SoundClipPtr> clips;
    for (const QString& name : names) {
        clips.append(makeTestClip(name, 10));
        clips.last()->setDisplayName(name);
    }
    return clips;
}

} // namespace

TEST(PlaylistSearch, CountsAndWrapsBothWays) {
    const auto clips = named({"Morning News", "Weather", "news flash", "Traffic"});
    // Case is ignored: "NEWS" finds "Morning News" in row 0 and "news flash" in row 2. An empty
    // search text matches no clip rather than every clip, which is why the label further down
    // reads "Not found".
    EXPECT_EQ(PlaylistSearch::matchCount(clips, "NEWS"), 2);
    EXPECT_EQ(PlaylistSearch::matchLabel(2), "2 matches");
    EXPECT_EQ(PlaylistSearch::matchLabel(1), "1 match");
    EXPECT_EQ(PlaylistSearch::matchLabel(PlaylistSearch::matchCount(clips, "")), "Not found");

    // The last two arguments are the first visible row and the selected row, where -1 means no
    // selection. The search then starts at row 1, passes "Weather" and stops at row 2.
    auto r = PlaylistSearch::findNext(clips, "news", 1, -1); // from the first visible row
    EXPECT_EQ(r.row, 2);
    EXPECT_FALSE(r.wrapped);
    // With a selection the search leaves from the row after it: row 3 does not match, so it goes
    // on at row 0 and reports the wrap.
    r = PlaylistSearch::findNext(clips, "news", 0, 2); // from the last match: wraps to the top
    EXPECT_EQ(r.row, 0);
    EXPECT_TRUE(r.wrapped);
    // Backwards the row before the selection comes first, here row 0, so the end of the list is
    // not crossed.
    r = PlaylistSearch::findPrevious(clips, "news", 0, 1);
    EXPECT_EQ(r.row, 0);
    EXPECT_FALSE(r.wrapped);
    r = PlaylistSearch::findPrevious(clips, "news", 0, 0); // wraps to the end
    EXPECT_EQ(r.row, 2);
    EXPECT_TRUE(r.wrapped);
    // A row of -1 stands for no match, for an empty list as well, so a caller must test it before
    // using it as an index.
    EXPECT_EQ(PlaylistSearch::findNext(clips, "jazz", 0, -1).row, -1);
    EXPECT_EQ(PlaylistSearch::findNext({}, "news", 0, -1).row, -1);
}

// The count and both directions match the same texts of a clip: its file name, title, album and artist.
TEST(PlaylistSearch, CountAndBothDirectionsMatchTheSameTexts) {
    // Three clips match through a different field each and clip 2 through none of them, so a
    // search that forgets one field gives a wrong count or skips a row. "Shorts" and "The Short
    // Band" also show that a part of the text is enough.
    auto clips = named({"clip-a", "clip-b", "clip-c", "clip-d"});
    clips[0]->setTitle("Short");
    clips[1]->setAlbum("Shorts");
    clips[3]->setArtist("The Short Band");
    EXPECT_EQ(PlaylistSearch::matchCount(clips, "short"), 3);
    EXPECT_EQ(PlaylistSearch::findNext(clips, "short", 0, 0).row, 1);
    EXPECT_EQ(PlaylistSearch::findNext(clips, "short", 0, 1).row, 3);
    EXPECT_EQ(PlaylistSearch::findPrevious(clips, "short", 0, 3).row, 1);
    EXPECT_EQ(PlaylistSearch::findPrevious(clips, "short", 0, 1).row, 0);
    EXPECT_EQ(PlaylistSearch::matchCount(clips, "CLIP-C"), 1) << "the file name";
    // Nothing lies above row 0, so the search goes on from the end, passes row 3 and finds row 2
    // by its name alone.
    EXPECT_EQ(PlaylistSearch::findPrevious(clips, "CLIP-C", 0, 0).row, 2);
}

// Every match is reached from any start, in both directions: a wrap is no step of its own.
TEST(PlaylistSearch, EveryMatchIsReachedFromAnyStart) {
    const auto clips = named({"a", "b", "news", "c", "d", "e"});
    struct Case {
        bool forward;
        int firstVisible, selected;
        int row;
        bool wrapped;
    };
    // The match is in row 2 of six. In the first case the search leaves from the selected row 2,
    // tries 3, 4 and 5, then 0 and 1, and comes back to 2. It must therefore try the starting row
    // last instead of stopping one short of it. The last case is the plain one: row 2 lies ahead
    // of row 0, so no wrap may be reported.
    const Case cases[] = {
        {true, 2, 2, 2, true},   // the only match selected: found again, with the wrap shown
        {false, 2, 2, 2, true},  // the same backwards
        {true, 3, -1, 2, true},  // just above the first visible row
        {true, 5, -1, 2, true},  // from the last row
        {false, 1, -1, 2, true}, // just below, backwards
        {true, 0, -1, 2, false},
    };
    for (const Case& c : cases) {
        const auto r = c.forward ? PlaylistSearch::findNext(clips, "news", c.firstVisible, c.selected)
                                 : PlaylistSearch::findPrevious(clips, "news", c.firstVisible, c.selected);
        EXPECT_EQ(r.row, c.row) << c.forward << " " << c.firstVisible << " " << c.selected;
        EXPECT_EQ(r.wrapped, c.wrapped) << c.forward << " " << c.firstVisible << " " << c.selected;
    }
}

TEST(ClipPointEditor, WaveformKeysKeepASecondBetweenThePoints) {
    auto clip = makeTestClip("c", 60);
    // "i" 0.4 s before the out point: a second before it.
    auto m = ClipPointEditor::setInPointAt(*clip, 49.6, 0, 50);
    EXPECT_DOUBLE_EQ(m.in, 49.0);
    EXPECT_TRUE(clip->hasInPoint());
    EXPECT_DOUBLE_EQ(clip->inPointInSeconds(), 49.0);

    // "i" past the out point moves the out point and leaves the in point.
    clip = makeTestClip("c", 60);
    clip->setIntroDurationInSeconds(5);
    // The out point moves to the pressed position, but at least a second past where it was: 50.5
    // is only half a second past 50, so it lands on 51. The intro is cleared along with it, and
    // the clip gets no in point from this key.
    m = ClipPointEditor::setInPointAt(*clip, 50.5, 0, 50);
    EXPECT_DOUBLE_EQ(m.out, 51.0);
    EXPECT_DOUBLE_EQ(m.in, 0.0);
    EXPECT_TRUE(m.introCleared);
    EXPECT_TRUE(clip->hasOutPoint());
    EXPECT_DOUBLE_EQ(clip->outPointInSeconds(), 51.0);
    EXPECT_FALSE(clip->hasInPoint());
    // 58 is more than a second past the shown out point 51, so it is taken as it is.
    ClipPointEditor::setInPointAt(*clip, 58, 0, 51);
    EXPECT_DOUBLE_EQ(clip->outPointInSeconds(), 58.0);

    // "o" before the intro point clears it; "o" before the in point moves the in point.
    clip = makeTestClip("c", 60);
    clip->setIntroDurationInSeconds(20);
    // The intro of 20 s would reach past the new out point, so it goes. The out point itself is
    // held a second after the in point: 15.2 becomes 15 + 1 = 16.
    m = ClipPointEditor::setOutPointAt(*clip, 15.2, 15, 60);
    EXPECT_TRUE(m.introCleared);
    EXPECT_DOUBLE_EQ(clip->introDurationInSeconds(), 0.0);
    EXPECT_DOUBLE_EQ(m.out, 16.0);
    // 10 lies more than a second before the in point 15, so the in point moves there exactly, and
    // the out point of 16 set by the call before stays.
    m = ClipPointEditor::setOutPointAt(*clip, 10, 15, 16);
    EXPECT_DOUBLE_EQ(m.in, 10.0);
    EXPECT_TRUE(clip->hasInPoint());
    EXPECT_DOUBLE_EQ(clip->outPointInSeconds(), 16.0);
}

// The waveform keys set points inside the media only, and never from a view's placeholder position.
TEST(ClipPointEditor, WaveformKeysStayInsideTheMedia) {
    const auto clip = makeTestClip("c", 60);
    // NaN needs its own case: each ordered comparison with it is false, so a test that only
    // rejects positions below 0 or above the length would let it pass.
    for (const double p : {WaveformViewModel::kOffViewPosition, -0.01, 60.01, std::nan("")})
        EXPECT_FALSE(ClipPointEditor::isPointPosition(*clip, p)) << p;
    // Both ends belong to the media, so a point may stand exactly at 0 or at the full 60 s.
    for (const double p : {0.0, 30.0, 60.0})
        EXPECT_TRUE(ClipPointEditor::isPointPosition(*clip, p)) << p;

    struct Case {
        const char* what;
        bool in; // "i", else "o"
        double p, viewIn, viewOut;
        double expectedIn, expectedOut;
    };
    // Near the ends of the media the second between the points gives way, since a point may not
    // leave the file. With the out point at 0.5, 0.5 - 1 would be -0.5, so the in point is cut to
    // 0 and the points stay half a second apart. With the out point at 59.5, 59.5 + 1 = 60.5 is
    // cut to 60. The two "o" cases mirror these.
    const Case cases[] = {
        {"i a second before an out point near the start", true, 0.2, 0, 0.5, 0.0, 0.5},
        {"i just past an out point near the end", true, 59.8, 0, 59.5, 0, 60.0},
        {"o just after an in point near the end", false, 59.7, 59.5, 60, 59.5, 60.0},
        {"o just before an in point near the start", false, 0.2, 0.5, 60, 0.0, 60},
    };
    for (const Case& c : cases) {
        const auto edited = makeTestClip("c", 60);
        const auto m = c.in ? ClipPointEditor::setInPointAt(*edited, c.p, c.viewIn, c.viewOut)
                            : ClipPointEditor::setOutPointAt(*edited, c.p, c.viewIn, c.viewOut);
        EXPECT_DOUBLE_EQ(m.in, c.expectedIn) << c.what;
        EXPECT_DOUBLE_EQ(m.out, c.expectedOut) << c.what;
        // A key sets just one of the two points on the clip, so the clip's own value is compared
        // only where it has one; the returned pair is checked for both.
        if (edited->hasInPoint())
            EXPECT_DOUBLE_EQ(edited->inPointInSeconds(), c.expectedIn) << c.what;
        if (edited->hasOutPoint())
            EXPECT_DOUBLE_EQ(edited->outPointInSeconds(), c.expectedOut) << c.what;
    }
}

TEST(ClipPointEditor, TypedPointsSwapOrAreCut) {
    struct Case {
        const char* what;
        bool in; // typed into the in-point field, else the out-point field
        QString text;
        std::optional<double> oldIn, oldOut;
        double expectedIn, expectedOut;
    };
    // A point typed on the wrong side of the other swaps with it: "1:30.0" is 90 s, past the out
    // point 60, so the clip plays from 60 to 90. "10:00.0" is 600 s and is cut to the length of
    // 300. Letters count as 0.
    const std::vector<Case> cases{
        {"in past the out point", true, "1:30.0", std::nullopt, 60.0, 60.0, 90.0},
        {"out before the in point", false, "10.0", 20.0, std::nullopt, 10.0, 20.0},
        {"out past the media", false, "10:00.0", std::nullopt, std::nullopt, 0.0, 300.0},
        {"letters only", true, "abc", std::nullopt, std::nullopt, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        auto clip = makeTestClip("c", 300);
        if (c.oldIn) {
            clip->setHasInPoint(true);
            clip->setInPointInSeconds(*c.oldIn);
        }
        if (c.oldOut) {
            clip->setHasOutPoint(true);
            clip->setOutPointInSeconds(*c.oldOut);
        }
        if (c.in)
            ClipPointEditor::setInPointFromText(*clip, c.text);
        else
            ClipPointEditor::setOutPointFromText(*clip, c.text);
        EXPECT_DOUBLE_EQ(clip->inPointInSeconds(), c.expectedIn) << c.what;
        // An expected out point of 0 marks a case that says nothing about the out point.
        if (c.expectedOut > 0) {
            EXPECT_TRUE(clip->hasOutPoint()) << c.what;
            EXPECT_DOUBLE_EQ(clip->outPointInSeconds(), c.expectedOut) << c.what;
        }
        // The typed field's point counts as set afterwards even when the text held no number, as
        // with "abc".
        EXPECT_TRUE(c.in ? clip->hasInPoint() : clip->hasOutPoint()) << c.what;
    }
}

// Whatever is typed into either point field, in whatever order, over whatever points a clip had (manual,
// automatic, none), both points stay inside the file and the in point before the out point. Generated over
// sequences of typed texts; the 8 s clip whose in point was at 1 s is the operator's case.
TEST(ClipPointEditor, TypedPointsStayInsideTheFile) {
    auto eight = makeTestClip("c", 8);
    eight->setHasInPoint(true);
    eight->setInPointInSeconds(1.0);
    // 120 s is far past the end of the 8 s clip. The out point ends up at 8 and the in point a
    // second before it, at 7, so something is left to play.
    EXPECT_TRUE(ClipPointEditor::setInPointFromText(*eight, "2:00.0"));
    EXPECT_DOUBLE_EQ(eight->inPointInSeconds(), 7.0);
    EXPECT_TRUE(eight->hasOutPoint());
    EXPECT_DOUBLE_EQ(eight->outPointInSeconds(), 8.0);
    EXPECT_DOUBLE_EQ(eight->durationInSeconds(), 1.0) << "what the button counts down is what plays";

    // The texts mix times past every length used here, words and numbers a double cannot hold as
    // finite values, odd spellings, and times right at and just past the 8 s length.
    const QStringList texts = {"2:00.0",     "10:00.0",    "99:59:59.9", "0",   "abc", "inf",
                               "nan",        "1e400",      "8,000",      " 5 ", "-0",  "99999",
                               "00:00:08.0", "00:00:08.1", "3.5",        ""};
    // The 0.5 s clip is shorter than the second usually kept between the points, so that gap
    // cannot be kept there. The lengths take turns, which gives each of them 100 of the 400 runs.
    const double lengths[] = {8.0, 60.0, 0.5, 300.0};
    // The fixed seed makes a failing sequence come back on the next run.
    std::mt19937 random(55);
    int edits = 0;
    for (int run = 0; run < 400; ++run) {
        const double length = lengths[run % std::size(lengths)];
        auto clip = makeTestClip("c", length);
        std::uniform_real_distribution<double> within(0.0, length);
        // Halving the random value keeps the automatic in point in the first half of the clip, and
        // the out point below in the second half, so a clip never starts with its points crossed.
        // On 8 s, a drawn 6 gives an in point of 3 or an out point of 5.
        if (random() % 2) {
            clip->setAutoInPointActivated(true);
            clip->setAutoInPointFound(true);
            clip->setAutoInPointInSeconds(within(random) / 2);
        }
        if (random() % 2) {
            clip->setAutoOutPointActivated(true);
            clip->setAutoOutPointFound(true);
            clip->setAutoOutPointInSeconds(length - within(random) / 2);
        }
        // All six edits go to the same clip, so each one meets the points the edits before it left
        // behind.
        for (int step = 0; step < 6; ++step, ++edits) {
            const QString text = texts.at(int(random() % texts.size()));
            const bool in = random() % 2;
            in ? ClipPointEditor::setInPointFromText(*clip, text)
               : ClipPointEditor::setOutPointFromText(*clip, text);
            const std::string what =
                (in ? "in " : "out ") + text.toStdString() + " on " + std::to_string(length);
            const double start = clip->startPointInSeconds();
            // The end that counts is the manual out point, then an automatic one that is both
            // activated and found, then the end of the file. Comparing only manual points would
            // miss a typed in point that lands behind an automatic out point.
            const double end = clip->hasOutPoint() ? clip->outPointInSeconds()
                               : clip->autoOutPointActivated() && clip->autoOutPointFound()
                                   ? clip->autoOutPointInSeconds()
                                   : length;
            if (clip->hasInPoint()) {
                EXPECT_GE(clip->inPointInSeconds(), 0.0) << what;
                EXPECT_LE(clip->inPointInSeconds(), length) << what;
            }
            if (clip->hasOutPoint()) {
                EXPECT_GE(clip->outPointInSeconds(), 0.0) << what;
                EXPECT_LE(clip->outPointInSeconds(), length) << what;
            }
            EXPECT_LE(start, end) << what;
            EXPECT_GE(clip->durationInSeconds(), 0.0) << what;
            EXPECT_LE(clip->durationInSeconds(), length) << what;
        }
    }
    // 400 runs of 6 edits: the count fails if a changed loop stops exercising the editor.
    EXPECT_EQ(edits, 2400);
}

TEST(ClipPointEditor, FadesResetsAndDisplayedPoints) {
    auto clip = makeTestClip("c", 100);
    clip->setUseDefaultFadeOut(true);
    // Typing a fade-out also turns the clip's default fade-out off and sets the mode to "Always";
    // otherwise the typed length would stand beside a setting that still asks for the default.
    ClipPointEditor::setFadeOutFromField(*clip, 25);
    EXPECT_DOUBLE_EQ(clip->fadeOutDuration(), 25);
    EXPECT_EQ(clip->fadeOutMode(), "Always");
    EXPECT_FALSE(clip->useDefaultFadeOut());
    // The fade-in field counts in tenths of a second, 15 / 10 = 1.5 s, and reading it back
    // multiplies again. The fade-out field above is taken without scaling.
    ClipPointEditor::setFadeInFromField(*clip, 15);
    EXPECT_DOUBLE_EQ(clip->fadeInDuration(), 1.5);
    EXPECT_DOUBLE_EQ(ClipPointEditor::fadeInFieldValue(*clip), 15);

    clip->setAutoInPointActivated(true);
    clip->setAutoInPointFound(true);
    clip->setAutoInPointInSeconds(2);
    clip->setAutoOutPointActivated(true);
    clip->setAutoOutPointFound(true);
    clip->setAutoOutPointInSeconds(95);
    // Auto-chain off: automatic points are not shown and the out marker stands at the media's end.
    auto d = ClipPointEditor::displayedPoints(*clip, nullptr, false, false);
    EXPECT_FALSE(d.inShown);
    EXPECT_FALSE(d.outShown);
    EXPECT_DOUBLE_EQ(d.out, 100);
    d = ClipPointEditor::displayedPoints(*clip, nullptr, true, false);
    EXPECT_TRUE(d.inAutomatic);
    EXPECT_DOUBLE_EQ(d.out, 95);
    // Auto-chain on without an automatic out point: the clip's length.
    clip->setAutoOutPointFound(false);
    d = ClipPointEditor::displayedPoints(*clip, nullptr, true, false);
    EXPECT_DOUBLE_EQ(d.out, clip->durationInSeconds());

    ClipPointEditor::resetInPoint(*clip);
    EXPECT_FALSE(clip->autoInPointActivated());
    // Without its own out point the clip reports its full length as the out point, so that value
    // alone does not tell whether one is set; hasOutPoint() does.
    ClipPointEditor::resetOutPoint(*clip);
    EXPECT_FALSE(clip->hasOutPoint());
    EXPECT_DOUBLE_EQ(clip->outPointInSeconds(), 100);
}

TEST(WaveformZoom, EndZoomScrollsAndPages) {
    // The results fit a fifth of the length in seconds, held between 1 and 30: 100 / 5 = 20, 3 / 5
    // is raised to 1 and 400 / 5 = 80 is lowered to 30.
    EXPECT_DOUBLE_EQ(WaveformZoom::zoomForEnd(100), 20);
    EXPECT_DOUBLE_EQ(WaveformZoom::zoomForEnd(3), 1);
    EXPECT_DOUBLE_EQ(WaveformZoom::zoomForEnd(400), 30);
    EXPECT_DOUBLE_EQ(*WaveformZoom::endScrollX(400, 3, 3, 400, 1.0), 0);
    // The point is centred in the view: 50 of 100 s lies at 4000 of 8000, less half the view of
    // 400 gives 3800. For the next line the centre would give 7800, but the last possible scroll
    // position is 8000 - 400 = 7600.
    EXPECT_DOUBLE_EQ(*WaveformZoom::endScrollX(8000, 100, 50, 400, 20), 3800);
    EXPECT_DOUBLE_EQ(*WaveformZoom::endScrollX(8000, 100, 100, 400, 20), 7600); // not past the right edge
    // A length of 0 gives no position, as the point's share of the length cannot be worked out;
    // the caller then gets an empty optional instead of a number.
    EXPECT_FALSE(WaveformZoom::endScrollX(8000, 0, 0, 400, 20));
    EXPECT_FALSE(WaveformZoom::followOverviewX(8000, 0, 10, 400));
    EXPECT_DOUBLE_EQ(*WaveformZoom::followOverviewX(8000, 100, 99, 400), 7600);
    // The centre of the visible part stays when the zoom doubles.
    EXPECT_DOUBLE_EQ(WaveformZoom::centredScrollX(200, 400, 4000, 8000, 400), 600);
    // The view covers 200 to 600, so 500 is still visible and no page is turned. At 601 the new
    // page starts at the position itself, unless that would run past the right edge.
    EXPECT_FALSE(WaveformZoom::pageTurnX(500, 200, 400, 8000));
    EXPECT_DOUBLE_EQ(*WaveformZoom::pageTurnX(601, 200, 400, 8000), 601);
    EXPECT_DOUBLE_EQ(*WaveformZoom::pageTurnX(7800, 7000, 400, 8000), 7600);
}

TEST(PlaylistKeyCommands, KeyTable) {
    using K = PlaylistKeyCommands::Key;
    using C = PlaylistKeyCommands::Command;
    struct Case {
        K key;
        const char* text;
        bool option, command;
        C expected;
    };
    // The modifiers are part of the key: "i" sets the in point with option and toggles the
    // waveforms with command. Letters are told apart by case, so "I" does nothing, while the
    // arrows and space go by their key code. The cases that expect None guard against a plain key
    // starting a command that needs a modifier.
    const std::vector<Case> cases{
        {K::Other, "a", true, false, C::AddClips},
        {K::Return, "\r", true, false, C::OpenOutputMenu},
        {K::Other, "l", true, false, C::ToggleLoop},
        {K::Other, "c", true, false, C::ToggleChain},
        {K::Other, "i", false, true, C::ToggleWaveforms},
        {K::Other, "d", true, false, C::ToggleDuck},
        {K::Other, "k", false, false, C::Stop},
        {K::Other, "p", false, false, C::Pause},
        {K::Other, "i", true, false, C::SetInPoint},
        {K::Other, "n", false, false, C::SetIntroPoint},
        {K::Other, "o", false, false, C::SetOutPoint},
        {K::Other, "I", false, false, C::None},
        {K::Space, " ", false, false, C::PlayOrPause},
        {K::Space, " ", true, false, C::PlaySelectedOrPause},
        {K::Right, "", false, true, C::PlayNext},
        {K::Left, "", false, true, C::PlayPrevious},
        {K::Left, "", false, false, C::None},
        {K::Other, "a", false, false, C::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaylistKeyCommands::commandForKey(c.key, c.text, c.option, c.command), c.expected)
            << c.text;
    using S = PlaylistKeyCommands::SpaceAction;
    // The list holds playback states. A 2 anywhere in it means pause, whatever stands beside it;
    // without one, a 1 or an empty list means play, and a list of just 0 leaves space without
    // effect.
    EXPECT_EQ(PlaylistKeyCommands::spaceAction({}), S::Play);
    EXPECT_EQ(PlaylistKeyCommands::spaceAction({1}), S::Play);
    EXPECT_EQ(PlaylistKeyCommands::spaceAction({0, 2, 1}), S::Pause);
    EXPECT_EQ(PlaylistKeyCommands::spaceAction({0}), S::Nothing);
}

TEST(PlaylistRowAppearance, StatusGradientAndLevels) {
    using A = PlaylistRowAppearance;
    // Access denied: offline badge, red contour, yet the gradient of the playback status.
    EXPECT_EQ(A::status(2, 0, 2, true).badge, A::Badge::Offline);
    EXPECT_EQ(A::status(2, 0, 2, true).contour, A::Contour::Red);
    EXPECT_EQ(A::gradient(2, 2, false), A::Gradient::Play);
    EXPECT_EQ(A::status(2, 2, 2, false).badge, A::Badge::FadeOut);
    EXPECT_EQ(A::status(1, 0, 2, false).contour, A::Contour::Orange);
    EXPECT_EQ(A::status(3, 0, 2, false).badge, A::Badge::Offline);
    EXPECT_EQ(A::status(0, 0, 2, false).badge, A::Badge::None);
    // Selection comes before the other checks: the row keeps the Selected gradient whatever its
    // states are, and also on an output that does not play out.
    EXPECT_EQ(A::gradient(2, 3, true), A::Gradient::Selected);
    EXPECT_EQ(A::gradient(0, 1, false), A::Gradient::Invalid);
    EXPECT_DOUBLE_EQ(A::gradientAlpha(false, false), 0.5);
    EXPECT_DOUBLE_EQ(A::gradientAlpha(false, true), 0.25);
    // On an output that does not play out, a clip on air (fading too) is held in red; a paused or an
    // offline clip keeps its own look.
    EXPECT_EQ(A::status(2, 0, 2, false, false).badge, A::Badge::Paused);
    EXPECT_EQ(A::status(2, 2, 2, false, false).contour, A::Contour::Red);
    EXPECT_EQ(A::status(1, 0, 2, false, false).contour, A::Contour::Orange);
    EXPECT_EQ(A::status(2, 0, 1, false, false).badge, A::Badge::Offline);
    EXPECT_EQ(A::gradient(2, 2, false, false), A::Gradient::Pause);
    EXPECT_EQ(A::gradient(2, 2, true, false), A::Gradient::Selected);

    // Rows above the fourth clip of a chained playlist that plays are played, unless selected.
    EXPECT_TRUE(A::isPlayed(2, 3, true, true, false));
    EXPECT_FALSE(A::isPlayed(2, 3, true, true, true));
    EXPECT_FALSE(A::isPlayed(2, 3, false, true, false));
    EXPECT_FALSE(A::isPlayed(3, 3, true, true, false));

    // The text is 20 * log10(volume) with one decimal: 0.5 gives -6.02, shown as "-6.0".
    EXPECT_EQ(A::decibelText(0.5), "-6.0");
    EXPECT_EQ(A::decibelText(1.0), "");
    EXPECT_EQ(*A::speakerImageName(0.5), "clipvolume_speaker-min");
    EXPECT_EQ(*A::speakerImageName(1.0), "");
    EXPECT_EQ(*A::speakerImageName(0.0), "clipvolume_speaker-Zero");
    // A volume above 1 yields no value at all, unlike full volume, which yields a name.
    EXPECT_FALSE(A::speakerImageName(1.5));
    // With the last argument true the row shows the file's name without folder and extension
    // instead of the title.
    EXPECT_EQ(A::title("Title", "/m/Intro Jingle.aiff", true), "Intro Jingle");
    EXPECT_EQ(A::title("Title", "/m/Intro Jingle.aiff", false), "Title");
}

TEST(AnalysisBarState, RequestsAgainstRunningAnimations) {
    using Answer = AnalysisBarState::Answer;
    AnalysisBarState bar;
    // A new bar counts as hidden, so there is nothing to close.
    EXPECT_EQ(bar.requestClose(), Answer::Nothing);
    EXPECT_EQ(bar.requestOpen(), Answer::Go);
    EXPECT_EQ(bar.requestOpen(), Answer::Nothing);
    // The refused request is not carried out later by the bar itself: the caller has to ask again
    // after openingEnded(), and only then gets Go.
    EXPECT_EQ(bar.requestClose(), Answer::RetryLater); // closes once it has opened
    bar.openingEnded();
    EXPECT_EQ(bar.requestClose(), Answer::Go);
    EXPECT_EQ(bar.requestOpen(), Answer::RetryLater);
    // Until the end of an animation is reported, the bar stays in its opening or closing state and
    // answers the opposite request with RetryLater, so each Go needs its matching call.
    bar.closingEnded();
    EXPECT_EQ(bar.state(), AnalysisBarState::Hidden);
}

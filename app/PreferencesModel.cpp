/*
 * Keeps the window's preferences in one store, the one handed to the constructor or else the
 * shared one, and holds the rules for what may go in. Typed text becomes a number through
 * numberFieldValue, and savePreferences checks each number against the same ranges again before
 * storing it. The other setters synchronize the store themselves; after savePreferences the caller
 * has to see to that, or the next of those setters does.
 */
#include "PreferencesModel.h"

#include "core/DecibelConverter.h"
#include "core/TypedNumber.h"
#include "core/UserDefaults.h"
#include "platform/NotificationCenter.h"

#include <QVariantMap>

// The bounds 1 and 6 are written out again in paneTagAtOpen and changePane, so a pane added here
// needs both changed as well.
const QList<PreferencesModel::Pane>& PreferencesModel::panes() {
    static const QList<Pane> list = {{1, QStringLiteral("General")},   {2, QStringLiteral("Fades")},
                                     {3, QStringLiteral("Outputs")},   {4, QStringLiteral("Gantrix")},
                                     {5, QStringLiteral("Schedules")}, {6, QStringLiteral("Shoutcast")}};
    return list;
}

QString PreferencesModel::identifierOfPane(int tag) {
    for (const Pane& pane : panes())
        if (pane.tag == tag)
            return pane.identifier;
    return {};
}

int PreferencesModel::paneTagAtOpen(qint64 storedTag) {
    if (storedTag == 0)
        return 1;
    // The range is tested on the 64-bit value before narrowing: 4294967297 gives 0, while
    // narrowing first would turn it into pane 1.
    return storedTag >= 1 && storedTag <= 6 ? int(storedTag) : 0;
}

const QStringList& PreferencesModel::numberFieldKeys() {
    static const QStringList keys = {"preListeningFromBeginning",
                                     "playlistFadeDuration",
                                     "playlistStopFadeDuration",
                                     "playlistFadeLimitFromEnd",
                                     "presetFadeDuration",
                                     "presetStopFadeDuration",
                                     "presetFadeLimitFromEnd",
                                     "duckInDuration",
                                     "duckOutDuration",
                                     "autoInLevel",
                                     "autoOutLevel"};
    return keys;
}

// Goes by the key's ending and does not check that the key is a number field. An unknown key gets
// the fade range, and duckingLevel, a ratio, would get the dB range, so callers look in
// numberFieldKeys first.
QPair<double, double> PreferencesModel::numberFieldRange(const QString& key) {
    if (key.endsWith(QLatin1String("Level")))
        return {DecibelConverter::SilenceDecibels, 0.0};
    if (key == QLatin1String("preListeningFromBeginning"))
        return {0.0, 3600.0};
    return {0.0, TypedNumber::LongestFadeTenths};
}

// The same number can pass for one key and fail for another: -20 is accepted for autoInLevel but
// not for duckInDuration.
bool PreferencesModel::acceptsNumber(const QString& key, double value) {
    if (!numberFieldKeys().contains(key))
        return false;
    const auto [minimum, maximum] = numberFieldRange(key);
    return TypedNumber::isWithin(value, minimum, maximum);
}

std::optional<double> PreferencesModel::numberFieldValue(const QString& key, const QString& text) {
    if (!numberFieldKeys().contains(key))
        return std::nullopt;
    const auto [minimum, maximum] = numberFieldRange(key);
    return TypedNumber::parse(text, minimum, maximum);
}

// These strings are the store's keys as they stand. Respelling one, useAbsolutTimeInPlaylist
// included, would read a different entry and lose the user's stored choice.
const QStringList& PreferencesModel::checkBoxKeys() {
    static const QStringList keys = {"fadeOthers",
                                     "onePresetAtATime",
                                     "generateLogFile",
                                     "useAbsolutTimeInPlaylist",
                                     "chain",
                                     "autoChain",
                                     "loop",
                                     "useFileNameForTitle"};
    return keys;
}

const QStringList& PreferencesModel::startUpActions() {
    static const QStringList titles = {"Do Nothing", "Create New Preset", "Create New Playlist",
                                       "Resume Playback"};
    return titles;
}

// setDefaultValues stores the text "Auto" for both fade-out modes, so that title has to stay the
// same in both places.
const QStringList& PreferencesModel::fadeOutModes() {
    static const QStringList titles = {"Auto", "Always", "Never"};
    return titles;
}

// The store is borrowed, not owned: it must outlive the model. Null selects the shared store,
// looked up at each access.
PreferencesModel::PreferencesModel(UserDefaults* store) : mDefaults(store) {}

UserDefaults& PreferencesModel::defaults() const {
    return mDefaults ? *mDefaults : UserDefaults::sharedUserDefaults();
}

int PreferencesModel::storedPaneTag() const {
    return int(defaults().integerForKey(SelectedPaneKey));
}

// A tag outside the range leaves the stored pane as it was, so the next opening still finds the
// last valid one.
bool PreferencesModel::changePane(int tag) {
    const bool shown = tag >= 1 && tag <= 6;
    if (shown)
        defaults().setInteger(tag, SelectedPaneKey);
    defaults().synchronize();
    return shown;
}

bool PreferencesModel::boolValue(const QString& key) const {
    return defaults().boolForKey(key);
}

void PreferencesModel::setBoolValue(const QString& key, bool value) {
    defaults().setBool(value, key);
    defaults().synchronize();
}

void PreferencesModel::setStringValue(const QString& key, const QString& value) {
    defaults().setString(value, key);
    defaults().synchronize();
}

double PreferencesModel::doubleValue(const QString& key) const {
    return defaults().doubleForKey(key);
}

QString PreferencesModel::stringValue(const QString& key) const {
    return defaults().stringForKey(key);
}

// Switching chain on does not bring auto-chain back: after off and on again, autoChain is still
// false until it is set itself. Both keys are set before the single synchronize.
bool PreferencesModel::chainChanged(bool chain) {
    if (!chain)
        defaults().setBool(false, QStringLiteral("autoChain"));
    defaults().setBool(chain, QStringLiteral("chain"));
    defaults().synchronize();
    return chain;
}

void PreferencesModel::savePreferences(const QList<QPair<QString, double>>& fields) {
    // A refused pair is skipped without notice and the rest are still stored, so a save can be
    // partial.
    for (const auto& [key, value] : fields)
        if (acceptsNumber(key, value))
            defaults().setDouble(value, key);
}

// A slider at 0.25 stores the amplitude ratio 0.75 and returns about -2.5 dB. The store holds the
// ratio; the dB value is for display only.
double PreferencesModel::duckingLevelChanged(float sliderValue) {
    const float level = 1.0f - sliderValue;
    defaults().setFloat(level, QStringLiteral("duckingLevel"));
    defaults().synchronize();
    return DecibelConverter::decibelValueForAmplitudeRatio(level);
}

float PreferencesModel::duckingSliderValue() const {
    return 1.0f - defaults().floatForKey(QStringLiteral("duckingLevel"));
}

// Both levels are needed although one was edited, as the notification carries the pair: -20 and
// -14.4249 dB go out as about 0.1 and 0.19. The store still holds the old level at that point, so
// receivers should take the values from the map. Its keys start with a capital, unlike the
// store's.
void PreferencesModel::autoLevelChanged(const QString& key, double autoInDecibels, double autoOutDecibels) {
    const QVariantMap levels = {
        {QStringLiteral("AutoInLevel"), DecibelConverter::amplitudeRatioForDecibelValue(autoInDecibels)},
        {QStringLiteral("AutoOutLevel"), DecibelConverter::amplitudeRatioForDecibelValue(autoOutDecibels)}};
    platform::NotificationCenter::defaultCenter().post(AutoInOutLevelDidChangeNotification, levels);
    // A key other than autoInLevel stores the out level under that key, so pass one of the two
    // level keys.
    defaults().setDouble(key == QLatin1String("autoInLevel") ? autoInDecibels : autoOutDecibels, key);
    defaults().synchronize();
}

void PreferencesModel::setDefaultValues() {
    UserDefaults& store = defaults();
    store.setString(QStringLiteral("Auto"), QStringLiteral("playlistFadeOutMode"));
    // Durations are in tenths of a second: 30 is 3 s for playlists, 5 is half a second for
    // presets, and 10 is 1 s for ducking.
    for (const char* key : {"playlistFadeDuration", "playlistStopFadeDuration", "playlistFadeLimitFromEnd"})
        store.setDouble(30.0, QString::fromLatin1(key));
    store.setString(QStringLiteral("Auto"), QStringLiteral("presetFadeOutMode"));
    for (const char* key : {"presetFadeDuration", "presetStopFadeDuration", "presetFadeLimitFromEnd"})
        store.setDouble(5.0, QString::fromLatin1(key));
    store.setDouble(-20.0, QStringLiteral("autoInLevel"));
    store.setDouble(-14.4249, QStringLiteral("autoOutLevel"));
    // Unlike the two levels above, this is a ratio, not dB; 0.5 puts the slider in the middle.
    store.setDouble(0.5, QStringLiteral("duckingLevel"));
    store.setDouble(10.0, QStringLiteral("duckInDuration"));
    store.setDouble(10.0, QStringLiteral("duckOutDuration"));
    store.synchronize();
}

void PreferencesModel::setAsRunLogFolderPath(const QString& path) {
    setStringValue(QStringLiteral("As Run Logs Folder Path"), path);
}

// The general, fade, level and ducking preferences of the preferences window and its pane choice, as the
// window reads and writes them in the preferences store. Check boxes and pop-ups write at once; number
// fields are written together by savePreferences. Main thread.
#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

class UserDefaults;

class PreferencesModel {
public:
    static inline const QString SelectedPaneKey = QStringLiteral("selectedPreferencePaneTag");
    static inline const QString AutoInOutLevelDidChangeNotification =
        QStringLiteral("autoInOutLevelDidChange");

    struct Pane {
        int tag;
        QString identifier;
    };
    // Tags 1 to 6 in toolbar order.
    static const QList<Pane>& panes();
    static QString identifierOfPane(int tag);
    // The pane to show when the window opens: 1 for no stored tag, none (0) for a tag out of 1 to 6.
    static int paneTagAtOpen(qint64 storedTag);
    // A pane's smallest window: its own size and the toolbar's 22 points.
    static QSize minimumSizeOfPane(const QSize& paneSize) {
        return {paneSize.width(), paneSize.height() + 22};
    }

    // The number fields written on save, in tenths of a second or dB as stored.
    static const QStringList& numberFieldKeys();
    // A number field's text as the value it stores: a finite number within the field's range (durations
    // and limits 0 to 6000 tenths of a second, the pre-listen time 0 to 3600 s, levels -99 to 0 dB); none
    // for any other text.
    static std::optional<double> numberFieldValue(const QString& key, const QString& text);
    static bool acceptsNumber(const QString& key, double value);
    static QPair<double, double> numberFieldRange(const QString& key);
    // The check boxes written at once.
    static const QStringList& checkBoxKeys();
    static const QStringList& startUpActions();
    static const QStringList& fadeOutModes();

    explicit PreferencesModel(UserDefaults* defaults = nullptr);

    int storedPaneTag() const;
    // Stores the tag when it names a pane; the store is written in any case. False for no pane.
    bool changePane(int tag);

    bool boolValue(const QString& key) const;
    // A check box or pop-up choice, stored and written at once.
    void setBoolValue(const QString& key, bool value);
    void setStringValue(const QString& key, const QString& value);
    double doubleValue(const QString& key) const;
    QString stringValue(const QString& key) const;

    // Chain off also turns auto-chain off (and the window disables it). Answers whether auto-chain may be
    // used.
    bool chainChanged(bool chain);

    // The number fields, by key, written without synchronize; a value that the field does not accept is
    // left out.
    void savePreferences(const QList<QPair<QString, double>>& fields);

    // The ducking slider stands for 1 - level; answers the level in dB for its label.
    double duckingLevelChanged(float sliderValue);
    float duckingSliderValue() const;

    // An automatic level field was edited: the two levels go out as amplitude ratios first, then the
    // edited one is stored.
    void autoLevelChanged(const QString& key, double autoInDecibels, double autoOutDecibels);

    // Puts back the fade, level and ducking defaults.
    void setDefaultValues();

    void setAsRunLogFolderPath(const QString& path);

private:
    UserDefaults& defaults() const;

    UserDefaults* mDefaults;
};

// Every editor of every window and pane, found by walking the widget tree (line edits, table cells, a
// popup's fields), typed into with one table of values and left open, then ended by one table of routes:
// the keys that end an edit (Return, keypad Enter, Tab, Escape), a click outside, the window's Save and
// Close, a pane switch, the popup opened on another item, and the program's own quits (its Quit item and a
// SIGTERM, each in a run of its own whose application object is the program's). After each route the
// stored value is what the editor's rule takes of the text (the typed-number rule, a time inside the file,
// plain text as typed), or the value kept, and the editor shows the value it holds; every quit ends at
// once, asking nobody on a shutdown. An editor the walk finds and the rules do not know fails the walk.
// One run on a display of its own per window kind.
#include "DocumentWindowsFixture.h"
#include "VirtualDisplay.h"

#include "app/MusicFolders.h"
#include "app/MusicFoldersWindowController.h"
#include "app/OutputMonitoringWindowController.h"
#include "app/PreferenceWindowController.h"
#include "app/PreferencesModel.h"
#include "app/QuintarApplication.h"
#include "audio/OutputMonitoringView.h"
#include "core/TypedNumber.h"
#include "core/UserDefaults.h"
#include "platform/ScriptedAlerts.h"
#include "platform/hid/HidWatcher.h"
#include "playlist/ClipPointEditor.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistTableCellView.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/SoundClipInspectorViewController.h"
#include "preset/PresetDocument.h"
#include "preset/PresetInspectorAdapter.h"
#include "preset/PresetMatrix.h"
#include "preset/PresetWindowController.h"
#include "schedule/ScheduleInfo.h"
#include "streamdeck/QTRStreamDeckController.h"
#include "streamdeck/QTRStreamDeckWindowController.h"
#include "ui/VolumeControlView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

#include <unistd.h>

namespace {

// The values typed into every editor: not numbers, too large, too small to show, locale forms, spaces, an
// exponent, a range's end and a time past a clip's end.
const QStringList kValues = {"inf", "nan", "1e400", "-0",     "99999",      "8,000",
                             " 5 ", "1e2", "6000",  "1e-320", "99:59:59.9", "0"};
// A few of them for a text field that any text fills alike.
const QStringList kTextValues = {" 5 ", "8,000", "99999"};

enum class Route {
    Return,
    KeypadEnter,
    Tab,
    Escape,
    ClickOutside,
    ControlS,
    ControlW,
    PaneSwitch,
    PopupOnAnotherItem,
    ControlQ,
    Shutdown
};

// The routes every editor takes within one run; the quits end a run, each in a run of its own.
const QList<Route> kEditRoutes = {Route::Return, Route::KeypadEnter, Route::Tab, Route::Escape,
                                  Route::ClickOutside};

const char* routeName(Route route) {
    switch (route) {
    case Route::Return:
        return "Return";
    case Route::KeypadEnter:
        return "keypad Enter";
    case Route::Tab:
        return "Tab";
    case Route::Escape:
        return "Escape";
    case Route::ClickOutside:
        return "click outside";
    case Route::ControlS:
        return "Ctrl+S";
    case Route::ControlW:
        return "Ctrl+W";
    case Route::PaneSwitch:
        return "pane switch";
    case Route::PopupOnAnotherItem:
        return "popup on another item";
    case Route::ControlQ:
        return "Ctrl+Q";
    case Route::Shutdown:
        return "SIGTERM";
    }
    return "";
}

bool isQuit(Route route) {
    return route == Route::ControlQ || route == Route::Shutdown;
}

// An editor the walk found: a line edit (of a window, a pane, a row or a popup), or a cell of a view, which
// is typed into through the editor the view opens for it.
struct FoundEditor {
    QString id;
    QPointer<QLineEdit> field;
    QPointer<QAbstractItemView> view;
    QPersistentModelIndex cell;
};

// Every editor under the widget: line edits that take typing, and each editable column of a view's first
// row. A view's own open editor is the cell's, not one of its own.
QList<FoundEditor> editorsUnder(QWidget* root) {
    QList<FoundEditor> found;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // A header shows the view's model; its cells are the view's.
        if (qobject_cast<QHeaderView*>(widget))
            continue;
        if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            QAbstractItemModel* model = view->model();
            if (model->rowCount() == 0 || view->editTriggers() == QAbstractItemView::NoEditTriggers)
                continue;
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex cell = model->index(0, column);
                if (!(model->flags(cell) & Qt::ItemIsEditable))
                    continue;
                found.append({view->objectName() + "/" + model->headerData(column, Qt::Horizontal).toString(),
                              nullptr, view, cell});
            }
            continue;
        }
        auto* field = qobject_cast<QLineEdit*>(widget);
        if (!field || field->isReadOnly() || !field->isEnabled())
            continue;
        bool inCell = false;
        for (QWidget* up = field->parentWidget(); up; up = up->parentWidget())
            inCell = inCell || qobject_cast<QAbstractItemView*>(up);
        if (!inCell)
            found.append({field->objectName(), field, nullptr, {}});
    }
    return found;
}

// Types the text over what the editor holds, as a person does, and leaves the editing open.
QLineEdit* typeInto(FoundEditor& editor, const QString& text) {
    QLineEdit* field = editor.field;
    if (editor.view) {
        editor.view->setFocus();
        editor.view->setCurrentIndex(editor.cell);
        editor.view->edit(editor.cell);
        field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!field || !editor.view->isAncestorOf(field))
            return nullptr;
    } else {
        field->setFocus(Qt::MouseFocusReason);
        if (!QTest::qWaitFor([&] { return field->hasFocus(); }, 2000))
            return nullptr;
    }
    field->selectAll();
    QTest::keyClicks(field, text);
    return field->text() == text ? field : nullptr;
}

// What shows the editor: its field, or for a cell the view's text of the cell.
QString shownBy(const FoundEditor& editor) {
    if (editor.view)
        return editor.cell.data(Qt::DisplayRole).toString();
    return editor.field ? editor.field->text() : QString();
}

// What became of a typed text that a route leaves open, for a failure's message: which window the
// activation went to, the edit ended, the text the field was given.
class EditWatch : public QObject {
public:
    explicit EditWatch(QLineEdit* field) {
        clock.start();
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            note(window ? "the window \"" + window->title() + "\" active"
                        : QStringLiteral("no window active"));
        });
        connect(field, &QLineEdit::editingFinished, this, [this] { note(QStringLiteral("the edit ended")); });
        connect(field, &QLineEdit::textChanged, this,
                [this](const QString& text) { note("text \"" + text + '"'); });
    }
    std::string seen() const {
        return "after the typing: " +
               (events.isEmpty() ? QStringLiteral("nothing") : events.join(", ")).toStdString();
    }

private:
    void note(const QString& event) {
        events << QStringLiteral("%1 (+%2 ms)").arg(event).arg(clock.elapsed());
    }
    QElapsedTimer clock;
    QStringList events;
};

// Whether the typed text is still being edited: the field (or the cell's editor) has the focus.
bool stillEditing(const FoundEditor& editor, QLineEdit* typed) {
    return typed && typed->hasFocus() && (!editor.view || editor.view->isAncestorOf(typed));
}

// A widget elsewhere in the editor's window that a click gives the focus to without doing anything else:
// another field, another view, or the view itself away from the cell.
QWidget* elsewhere(QWidget* window, QLineEdit* typed, const FoundEditor& editor) {
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget == typed || widget->isAncestorOf(typed) || typed->isAncestorOf(widget) ||
            !widget->isVisible() || !widget->isEnabled() || !(widget->focusPolicy() & Qt::ClickFocus))
            continue;
        const auto* field = qobject_cast<QLineEdit*>(widget);
        if ((field && !field->isReadOnly()) || qobject_cast<QAbstractItemView*>(widget))
            return widget;
    }
    return editor.view ? editor.view.data() : nullptr;
}

// A press and release of the left button, through the window system, at the point of the widget: a press
// outside an open popup closes it, as the pointer's does.
void clickAt(QWidget* widget, QPoint point) {
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, point));
}

// What a route did to the edit: ended it (the rule took the text), gave it up (the value kept), or left it
// open (the text still typed, nothing taken yet).
enum class Outcome { Ended, GivenUp, StillEditing };

// Ends the edit by one of the routes that keep the program: a key in the editor (Escape gives a cell's edit
// up and closes a popup, which takes its field; elsewhere it leaves the edit open), a click outside (on
// another control that takes the focus, else on the window's background, which leaves the edit open where
// nothing there takes the focus), the window's Save and Close keys.
std::optional<Outcome> endEditingNow(Route route, QLineEdit* typed, const FoundEditor& editor) {
    QWidget* popup = QApplication::activePopupWidget();
    const bool inPopup = popup && popup->isAncestorOf(typed);
    switch (route) {
    case Route::Return:
        QTest::keyClick(typed, Qt::Key_Return);
        return Outcome::Ended;
    case Route::KeypadEnter:
        QTest::keyClick(typed, Qt::Key_Enter, Qt::KeypadModifier);
        return Outcome::Ended;
    case Route::Tab:
        QTest::keyClick(typed, Qt::Key_Tab);
        return Outcome::Ended;
    case Route::Escape:
        QTest::keyClick(typed, Qt::Key_Escape);
        return editor.view ? Outcome::GivenUp : inPopup ? Outcome::Ended : Outcome::StillEditing;
    case Route::ClickOutside: {
        if (inPopup) {
            // On the window under the popup, beside it, away from its menu bar.
            QWidget* under =
                popup->parentWidget() ? popup->parentWidget()->window() : QApplication::activeWindow();
            if (!under || under == popup)
                return std::nullopt;
            for (const QPoint point :
                 {QPoint(under->width() - 5, under->height() - 5), QPoint(5, under->height() - 5),
                  QPoint(under->width() / 2, under->height() - 5)})
                if (!popup->geometry().contains(under->mapToGlobal(point))) {
                    clickAt(under, point);
                    return Outcome::Ended;
                }
            return std::nullopt;
        }
        if (QWidget* other = elsewhere(typed->window(), typed, editor)) {
            QPoint point = other->rect().center();
            if (other == editor.view.data()) {
                // Below the rows, in the view's own space.
                const QRect last = editor.view->visualRect(editor.cell);
                point =
                    editor.view->viewport()->mapTo(editor.view, QPoint(last.center().x(), last.bottom() + 6));
            }
            clickAt(other, point);
            return Outcome::Ended;
        }
        // Nothing else here takes the focus: the background beside the field, which ends the edit where
        // the pane behind it takes the focus.
        for (QWidget* around = typed->parentWidget(); around; around = around->parentWidget())
            for (const QPoint point : {QPoint(around->width() - 3, around->height() - 3), QPoint(3, 3),
                                       QPoint(around->width() - 3, 3), QPoint(3, around->height() - 3)})
                if (!around->childAt(point)) {
                    clickAt(around, point);
                    return typed->hasFocus() ? Outcome::StillEditing : Outcome::Ended;
                }
        return std::nullopt;
    }
    case Route::ControlS:
        QTest::keyClick(typed, Qt::Key_S, Qt::ControlModifier);
        return Outcome::Ended;
    case Route::ControlW:
        QTest::keyClick(typed, Qt::Key_W, Qt::ControlModifier);
        return Outcome::Ended;
    default:
        return std::nullopt;
    }
}

// The same, once what the route set going (a table filled again, a value stored) has run.
std::optional<Outcome> endEditing(Route route, QLineEdit* typed, const FoundEditor& editor) {
    const std::optional<Outcome> outcome = endEditingNow(route, typed, editor);
    QTest::qWait(1);
    return outcome;
}

// What the rule of an editor takes of a typed text: a number within its range, a whole one, or the text.
struct NumberRule {
    double minimum = 0, maximum = 0;
    bool whole = false;
    std::optional<double> take(const QString& text) const {
        if (whole) {
            const auto value = TypedNumber::parseWhole(text, qint64(minimum), qint64(maximum));
            return value ? std::optional<double>(double(*value)) : std::nullopt;
        }
        return TypedNumber::parse(text, minimum, maximum);
    }
};

// The counts the walk reports, with the editors whose shown text was not the value they hold.
struct Tally {
    int editors = 0;
    int cases = 0;
    QSet<QString> routes;
    QSet<QString> shownOtherwise;
    void report(const char* kind) const {
        std::printf(
            "Editor walk of %s: %d editors, %d routes (%s), %d cases; editors showing other than "
            "what they hold: %s\n",
            kind, editors, int(routes.size()), qPrintable(QStringList(routes.values()).join(", ")), cases,
            shownOtherwise.isEmpty() ? "none" : qPrintable(QStringList(shownOtherwise.values()).join(", ")));
    }
    // The editor shows what it holds.
    void expectShown(const QString& id, const QString& shown, const QString& held) {
        if (shown != held)
            shownOtherwise << id;
        EXPECT_EQ(shown.toStdString(), held.toStdString()) << "the editor shows the value it holds";
    }
};

// A Preferences editor by its id: how the stored value reads, how the editor shows it, and the rule for
// numbers (none: text taken as typed). Fields of the streaming pane are stored by its Apply.
struct Known {
    std::function<QString()> stored;
    std::optional<NumberRule> number;
    bool byApply = false;
    bool refusesEveryValue = false; // no configured output has any of the values as its ID
};

// What a clip's field stores: its points (a time inside the file), its fades in tenths; and what it shows
// of the clip, in a row (with the next clip) or in the inspector.
struct ClipField {
    const char* name;
    bool time;
    std::function<QString(SoundClip&)> stored;
    // For a time field: what the point editor makes of the text, on a copy of the clip as it was.
    std::function<void(SoundClip&, const QString&)> take;
    std::function<QString(const ClipPointEditor::PointDisplay&, SoundClip&)> shown;
};

QString pointsOf(SoundClip& clip) {
    return QStringLiteral("in %1 (%2) out %3 (%4)")
        .arg(clip.inPointInSeconds())
        .arg(clip.hasInPoint())
        .arg(clip.outPointInSeconds())
        .arg(clip.hasOutPoint());
}

const ClipField kClipFields[] = {
    {"inPointTextField", true, pointsOf,
     [](SoundClip& clip, const QString& text) { ClipPointEditor::setInPointFromText(clip, text); },
     [](const ClipPointEditor::PointDisplay& points, SoundClip&) {
         return SoundClip::stringWithSeconds(points.in);
     }},
    {"outPointTextField", true, pointsOf,
     [](SoundClip& clip, const QString& text) { ClipPointEditor::setOutPointFromText(clip, text); },
     [](const ClipPointEditor::PointDisplay& points, SoundClip&) {
         return SoundClip::stringWithSeconds(points.out);
     }},
    {"fadeInField",
     false,
     [](SoundClip& clip) { return QString::number(clip.fadeInDuration() * 10.0); },
     {},
     [](const ClipPointEditor::PointDisplay&, SoundClip& clip) {
         return QString::number(ClipPointEditor::fadeInFieldValue(clip));
     }},
    {"fadeOutField",
     false,
     [](SoundClip& clip) { return QString::number(clip.fadeOutDuration()); },
     {},
     [](const ClipPointEditor::PointDisplay&, SoundClip& clip) {
         return QString::number(clip.fadeOutDuration());
     }},
};

const ClipField* clipField(const QString& name) {
    for (const ClipField& field : kClipFields)
        if (name == QLatin1String(field.name))
            return &field;
    return nullptr;
}

// Both points inside the file, the in point before the out point.
void expectInsideTheFile(SoundClip& clip) {
    const double length = clip.mediaDurationInSeconds();
    EXPECT_GE(clip.startPointInSeconds(), 0.0) << pointsOf(clip).toStdString();
    if (clip.hasOutPoint()) {
        EXPECT_LE(clip.outPointInSeconds(), length) << pointsOf(clip).toStdString();
        EXPECT_LE(clip.startPointInSeconds(), clip.outPointInSeconds()) << pointsOf(clip).toStdString();
    }
    EXPECT_LE(clip.startPointInSeconds(), length) << pointsOf(clip).toStdString();
}

// The stored text that the field's rule makes of the typed text over the clip as it was.
QString expectedOf(const ClipField& field, SoundClip& before, const QString& typed) {
    if (field.time) {
        const SoundClipPtr copy = before.copy();
        field.take(*copy, typed);
        return pointsOf(*copy);
    }
    const std::optional<double> taken = TypedNumber::parse(typed, 0.0, TypedNumber::LongestFadeTenths);
    return taken ? QString::number(*taken) : field.stored(before);
}

// A quit of the program in a run of its own: which quit, and which of the editors and values it takes.
struct QuitCase {
    Route route = Route::ControlQ;
    int index = 0;
};
constexpr char kQuitCaseVariable[] = "OMBREL_EDITOR_WALK_QUIT";
// A run per editor and quit.
constexpr int kQuitRunsPerRoute = 32;

std::optional<QuitCase> quitCaseOfThisRun() {
    const QString value = qEnvironmentVariable(kQuitCaseVariable);
    if (value.isEmpty())
        return std::nullopt;
    return QuitCase{value.section(':', 0, 0) == "q" ? Route::ControlQ : Route::Shutdown,
                    value.section(':', 1).toInt()};
}

struct EditorWalkTest : DocumentWindowsFixture {
    Tally tally;
    double quitSeconds = 0;

    static UserDefaults& store() { return UserDefaults::sharedUserDefaults(); }

    // A clip of the 8 s tone with both points, a fade-in and a fade-out of its own, so that every field of
    // a row and of the inspector shows and takes typing.
    SoundClipPtr toneClip(const QString& title) const {
        SoundClipPtr clip = DocumentWindowsFixture::toneClip(title);
        clip->setHasInPoint(true);
        clip->setInPointInSeconds(1.0);
        clip->setHasOutPoint(true);
        clip->setOutPointInSeconds(7.0);
        clip->setFadeInDuration(1.0);
        clip->setUseDefaultFadeOut(false);
        clip->setFadeOutMode("Always");
        clip->setFadeOutDuration(20);
        return clip;
    }
    // A document of two such clips, saved, its window shown with the keyboard.
    template <typename T>
    T* openDocument(const QString& path) {
        auto* document = new T;
        document->setUniqueID("DOC-1");
        documents.addDocument(document);
        if constexpr (std::is_same_v<T, PlaylistDocument>) {
            document->insertSoundClip(toneClip("First"), 0);
            document->insertSoundClip(toneClip("Second"), 1);
        } else {
            document->setClip(toneClip("First"), 0, 0);
            document->setClip(toneClip("Second"), 1, 0);
        }
        QString error;
        EXPECT_TRUE(document->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
        document->makeWindowControllers();
        return document;
    }
    template <typename T>
    static std::shared_ptr<SoundClip> savedClip(const QString& path) {
        T saved;
        QString error;
        if (!saved.readFromURL(QUrl::fromLocalFile(path), T::fileType(), &error))
            return nullptr;
        if constexpr (std::is_same_v<T, PlaylistDocument>)
            return saved.playlistItems().value(0);
        else
            return saved.clipAt(0, 0);
    }

    // The Preferences editors' rules, reading the output and the schedule as given: the registry's (an
    // Apply makes the output anew), or those held past a quit.
    using OutputOf = std::function<std::shared_ptr<AUOutputController>()>;
    using ScheduleOf = std::function<std::shared_ptr<ScheduleInfo>()>;
    static QMap<QString, Known> preferencesRules(const OutputOf& out, const ScheduleOf& schedule) {
        QMap<QString, Known> known;
        for (const QString& key : PreferencesModel::numberFieldKeys()) {
            const auto [minimum, maximum] = PreferencesModel::numberFieldRange(key);
            known.insert(key, {[key] { return QString::number(store().doubleForKey(key)); },
                               NumberRule{minimum, maximum}});
        }
        const auto text = [](std::function<QString()> read) {
            return Known{std::move(read), std::nullopt, true};
        };
        known.insert("portNumber", {[out] { return QString::number(out()->streamPort()); },
                                    NumberRule{1, double(TypedNumber::HighestPort), true}, true});
        known.insert("serverAddressField", text([out] { return out()->serverAdress(); }));
        known.insert("password", text([out] { return out()->password(); }));
        known.insert("serverMountPointField", text([out] { return out()->serverMountPoint(); }));
        known.insert("stationNameField", text([out] { return out()->stationName(); }));
        known.insert("stationDescriptionField", text([out] { return out()->stationDescription(); }));
        known.insert("stationGenreField", text([out] { return out()->stationGenre(); }));
        known.insert("stationURLField", text([out] { return out()->stationURL(); }));
        known.insert("soundClipOutputTableView/Outputs", {[out] { return out()->name(); }});
        known.insert("schedulesInfosTableView/Schedule File",
                     {[schedule] { return schedule()->scheduleFile(); }});
        known.insert("schedulesInfosTableView/Date and Time Format",
                     {[schedule] { return schedule()->dateTimeFormat(); }});
        known.insert(
            "schedulesInfosTableView/Output ID",
            {[schedule] { return schedule()->configuredOutputUniqueID(); }, std::nullopt, false, true});
        return known;
    }
    // The Preferences window shown with streaming on, so that its fields take typing.
    PreferenceWindowController* showPreferences() {
        PreferenceWindowController* preferences = delegate.preferenceWindowController();
        preferences->showWindow();
        EXPECT_TRUE(activate(preferences->window()));
        preferences->changePanes(6);
        auto* streaming = preferences->control<QCheckBox>("serverAddressBox");
        if (!streaming->isChecked())
            streaming->click();
        return preferences;
    }
    // Every Preferences editor, pane by pane, with its pane's tag.
    QList<QPair<int, FoundEditor>> preferencesEditors(PreferenceWindowController* preferences) {
        QList<QPair<int, FoundEditor>> all;
        for (int tag = 1; tag <= 6; ++tag) {
            preferences->changePanes(tag);
            QCoreApplication::processEvents();
            for (const FoundEditor& editor : editorsUnder(preferences->paneView(tag)))
                all.append({tag, editor});
        }
        return all;
    }
    // What the Preferences rule stores of the typed text: as typed, a number it takes, or the value kept.
    static QString expectedPreference(const Known& rule, const QString& value, const QString& before,
                                      bool applied) {
        if (rule.refusesEveryValue || (rule.byApply && !applied))
            return before;
        if (rule.number)
            return QString::number(rule.number->take(value).value_or(before.toDouble()));
        return value;
    }

    // A playlist window as the walk opens it.
    PlaylistWindowController* openPlaylist(const QString& path) {
        auto* playlist = openDocument<PlaylistDocument>(path);
        PlaylistWindowController* window = playlist->playlistWindowController();
        window->window()->resize(1000, 600);
        window->showWindow();
        return activate(window->window()) ? window : nullptr;
    }
    static ClipPointEditor::PointDisplay rowPoints(PlaylistDocument& playlist) {
        return ClipPointEditor::displayedPoints(
            *playlist.playlistItems()[0], playlist.playlistItems()[1].get(), playlist.autoChain(), false);
    }
    // The inspector of a button as its context menu opens it.
    static SoundClipInspectorViewController* inspect(PresetWindowController* window, int button) {
        PresetMatrix* matrix = window->matrixAtIndex(0);
        QContextMenuEvent click(QContextMenuEvent::Mouse, PresetMatrix::cellRect(button).center(),
                                matrix->mapToGlobal(PresetMatrix::cellRect(button).center()));
        QCoreApplication::sendEvent(matrix, &click);
        window->contextualButtonsMenu()->hide();
        window->loadInInspectorPushed();
        auto* adapter = dynamic_cast<PresetInspectorAdapter*>(window->clipInspector());
        SoundClipInspectorViewController* inspector = adapter ? adapter->inspector() : nullptr;
        return inspector && QTest::qWaitForWindowExposed(inspector) ? inspector : nullptr;
    }
    struct OpenedPreset {
        PresetWindowController* window = nullptr;
        SoundClipInspectorViewController* inspector = nullptr;
    };
    OpenedPreset openPreset(const QString& path) {
        auto* preset = openDocument<PresetDocument>(path);
        auto* window = qobject_cast<PresetWindowController*>(preset->windowControllers().first());
        window->showWindow();
        if (!activate(window->window()))
            return {};
        return {window, inspect(window, 0)};
    }
    static ClipPointEditor::PointDisplay inspectorPoints(SoundClip& clip) {
        return ClipPointEditor::displayedPoints(clip, nullptr, true, true);
    }
    // The first editor of each name in the window (the rows' fields are alike), each known to the walk.
    QStringList clipFieldNames(const QList<QWidget*>& roots) {
        QStringList names;
        for (QWidget* root : roots)
            for (const FoundEditor& editor : editorsUnder(root)) {
                if (!editor.field || !editor.field->isVisibleTo(root))
                    continue;
                ++tally.editors;
                EXPECT_NE(clipField(editor.id), nullptr)
                    << "an editor the walk does not know: " << editor.id.toStdString();
                if (!names.contains(editor.id))
                    names << editor.id;
            }
        return names;
    }

    // This run's quit: through the program's own Quit item (in the window that has the keyboard) or a
    // SIGTERM to the process, on the program's own application object and its quit, the application
    // controller its delegate.
    void quitTheProgram(Route route) {
        QuintarApplication* application = QuintarApplication::sharedApplication();
        ASSERT_NE(application, nullptr);
        QElapsedTimer timer;
        timer.start();
        if (route == Route::Shutdown) {
            ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        } else {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return application->lifecycle().hasTerminated(); }, 10000))
            << "the quit ends";
        quitSeconds = timer.elapsed() / 1000.0;
        EXPECT_LT(quitSeconds, 5.0);
    }
};

} // namespace

namespace {
// The routes in two halves, run side by side by the suite's shards.
struct EditorWalkPreferencesTest : EditorWalkTest, ::testing::WithParamInterface<QList<Route>> {};
} // namespace

// Preferences, every pane, the output monitor's level field and the Music Folders window's cell.
TEST_P(EditorWalkPreferencesTest, PreferencesTheOutputMonitorAndMusicFolders) {
    if (!runsOnOwnDisplay())
        return;
    PreferenceWindowController* preferences = showPreferences();
    QWidget* window = preferences->window();
    OutputMonitoringWindowController::Host monitorHost;
    monitorHost.configuredOutputs = [this] { return registry->configuredOutputs(); };
    OutputMonitoringWindowController monitor(std::move(monitorHost));
    monitor.showWindow();
    // Its activation, which the window system may report late, lands here and not in an edit below: the
    // walk's own activation of Preferences would otherwise be taken as done while this one is still to come.
    ASSERT_TRUE(activate(monitor.window()));
    const QMap<QString, Known> known =
        preferencesRules([this] { return output(); }, [this] { return delegate.schedulesInfos().front(); });

    const QList<Route> routes = GetParam();
    QList<Route> windowRoutes = routes;
    windowRoutes.removeAll(Route::PaneSwitch);
    // Each pane's editors are found when it shows: a pane filled again (the outputs table) has new cells.
    for (int tag = 1; tag <= 6; ++tag) {
        preferences->changePanes(tag);
        QCoreApplication::processEvents();
        for (FoundEditor editor : editorsUnder(preferences->paneView(tag))) {
            SCOPED_TRACE(editor.id.toStdString());
            ASSERT_TRUE(known.contains(editor.id)) << "an editor the walk does not know";
            const Known& rule = known.value(editor.id);
            ++tally.editors;
            for (const Route route : routes) {
                tally.routes << routeName(route);
                // Each Apply rebuilds the output: the streaming pane's text fields take a few of the values.
                const QStringList& values = rule.byApply && !rule.number ? kTextValues : kValues;
                for (const QString& value : values) {
                    SCOPED_TRACE(std::string(routeName(route)) + " after \"" + value.toStdString() + "\"");
                    ++tally.cases;
                    if (!window->isVisible())
                        preferences->showWindow();
                    preferences->changePanes(tag);
                    ASSERT_TRUE(activate(window));
                    const QString before = rule.stored();
                    platform::ScriptedAlerts alerts;
                    QLineEdit* typed = typeInto(editor, value);
                    ASSERT_NE(typed, nullptr) << "typed into";
                    const EditWatch watch(typed);
                    Outcome outcome = Outcome::Ended;
                    if (route == Route::PaneSwitch) {
                        preferences->toolbarItem(tag == 1 ? 2 : 1)->trigger();
                        preferences->changePanes(tag);
                    } else {
                        const std::optional<Outcome> ended = endEditing(route, typed, editor);
                        ASSERT_TRUE(ended) << "the route has something to work on";
                        outcome = *ended;
                        if (route == Route::ControlW)
                            EXPECT_FALSE(window->isVisible()) << "Ctrl+W closes the window";
                    }
                    if (outcome == Outcome::StillEditing) {
                        EXPECT_TRUE(stillEditing(editor, typed)) << "the edit is open; " << watch.seen();
                        EXPECT_EQ(typed->text().toStdString(), value.toStdString()) << watch.seen();
                        EXPECT_EQ(rule.stored().toStdString(), before.toStdString())
                            << "nothing taken yet; " << watch.seen();
                        // Ended by a pane switch, to leave nothing open for the next case.
                        preferences->toolbarItem(tag == 1 ? 2 : 1)->trigger();
                        preferences->changePanes(tag);
                    }
                    // What the edit changed shows once the pane has filled its tables again.
                    QTest::qWait(5);
                    // The streaming pane's fields are the output's once applied.
                    if (rule.byApply) {
                        if (!window->isVisible())
                            preferences->showWindow();
                        preferences->changePanes(6);
                        preferences->control<QPushButton>("applyStreaming")->click();
                        preferences->changePanes(tag);
                    }
                    const QString expected =
                        outcome == Outcome::GivenUp ? before : expectedPreference(rule, value, before, true);
                    EXPECT_EQ(rule.stored().toStdString(), expected.toStdString()) << "stored";
                    if (editor.field && !window->isVisible())
                        preferences->showWindow();
                    if (editor.field || editor.view)
                        tally.expectShown(editor.id, shownBy(editor), expected);
                    // Leaves nothing open for the next case.
                    if (QWidget* focus = QApplication::focusWidget())
                        if (editor.view && editor.view->isAncestorOf(focus))
                            QTest::keyClick(focus, Qt::Key_Escape);
                    if (rule.refusesEveryValue && editor.view)
                        editor.view->model()->setData(editor.cell, before);
                    EXPECT_TRUE(alerts.asked().size() <= 1) << "at most the refusal's alert";
                }
            }
        }
    }
    // The output monitor's level field: the fader's range, -inf for silence.
    QWidget* monitorWindow = monitor.window();
    QList<FoundEditor> levels = editorsUnder(monitorWindow);
    ASSERT_EQ(levels.size(), int(registry->configuredOutputs().size())) << "one level field per strip";
    FoundEditor level = levels.first();
    const double top = double(monitor.outputViewControllers().front()->volumeControlView()->maxSliderValue());
    ++tally.editors;
    for (const Route route : windowRoutes)
        for (const QString& value : kValues) {
            SCOPED_TRACE(std::string(routeName(route)) + " after \"" + value.toStdString() + "\"");
            ++tally.cases;
            monitor.showWindow();
            ASSERT_TRUE(activate(monitorWindow));
            const double before = output()->outputVolume();
            QLineEdit* typed = typeInto(level, value);
            ASSERT_NE(typed, nullptr);
            const std::optional<Outcome> outcome = endEditing(route, typed, level);
            ASSERT_TRUE(outcome) << "the route has something to work on";
            if (route == Route::ControlW)
                EXPECT_FALSE(monitorWindow->isVisible());
            const bool taken = *outcome == Outcome::Ended;
            const double expected =
                taken ? std::min(TypedNumber::parse(value, 0.0, std::ceil(top * 100) / 100).value_or(before),
                                 top)
                      : before;
            EXPECT_NEAR(output()->outputVolume(), expected, 1e-4);
            if (taken)
                tally.expectShown("output monitor level", typed->text(),
                                  OutputMonitoringView::levelText(output()->outputVolume()));
            else
                EXPECT_TRUE(stillEditing(level, typed)) << "the edit is open";
            // Leaves nothing open for the next case.
            if (typed->hasFocus())
                QTest::keyClick(typed, Qt::Key_Return);
        }

    // The Music Folders window's cell: a folder path, taken as typed.
    delegate.musicFolders().addEntry();
    delegate.musicFolders().setPathAt(0, home.filePath("Music"));
    MusicFoldersWindowController* folders = delegate.musicFoldersWindowController();
    folders->showWindow();
    QWidget* foldersWindow = folders->window();
    QList<FoundEditor> paths = editorsUnder(foldersWindow);
    ASSERT_EQ(paths.size(), 1);
    ASSERT_EQ(paths.first().id, "musicFolderPath/Music Folder");
    ++tally.editors;
    for (const Route route : windowRoutes)
        for (const QString& value : kValues) {
            SCOPED_TRACE(std::string(routeName(route)) + " after \"" + value.toStdString() + "\"");
            ++tally.cases;
            folders->showWindow();
            ASSERT_TRUE(activate(foldersWindow));
            const QString before = delegate.musicFolders().pathAt(0);
            const auto storedPath = [] {
                return store()
                    .arrayForKey(MusicFolders::PreferenceKey)
                    .value(0)
                    .toMap()
                    .value(MusicFolders::PathKey);
            };
            const QVariant storedBefore = storedPath();
            QLineEdit* typed = typeInto(paths.first(), value);
            ASSERT_NE(typed, nullptr);
            const std::optional<Outcome> outcome = endEditing(route, typed, paths.first());
            ASSERT_TRUE(outcome) << "the route has something to work on";
            ASSERT_NE(*outcome, Outcome::StillEditing);
            if (route == Route::ControlW)
                EXPECT_FALSE(foldersWindow->isVisible());
            const QString expected = *outcome == Outcome::GivenUp ? before : value;
            EXPECT_EQ(delegate.musicFolders().pathAt(0).toStdString(), expected.toStdString());
            EXPECT_EQ(storedPath(), *outcome == Outcome::GivenUp ? storedBefore : QVariant(value))
                << "stored";
            tally.expectShown("music folder path", shownBy(paths.first()), expected);
            if (QWidget* focus = QApplication::focusWidget())
                if (paths.first().view->isAncestorOf(focus))
                    QTest::keyClick(focus, Qt::Key_Escape);
        }
    tally.report(
        "Preferences, the output monitor and Music Folders (quits: EditorWalkQuitTest.QuitsOfTheProgram)");
}

INSTANTIATE_TEST_SUITE_P(Routes, EditorWalkPreferencesTest,
                         ::testing::Values(QList<Route>{Route::Return, Route::KeypadEnter, Route::Tab},
                                           QList<Route>{Route::Escape, Route::ClickOutside, Route::ControlW,
                                                        Route::PaneSwitch}),
                         [](const ::testing::TestParamInfo<QList<Route>>& info) {
                             return std::string(info.index == 0 ? "EndingKeys"
                                                                : "EscapeClickCloseAndPaneSwitch");
                         });

// A playlist window: each field of a row (points and fades) and whatever else takes typing.
TEST_F(EditorWalkTest, PlaylistWindow) {
    if (!runsOnOwnDisplay())
        return;
    const QString path = home.filePath("Walk.ombrelplaylist");
    PlaylistWindowController* first = openPlaylist(path);
    ASSERT_NE(first, nullptr);
    const QStringList names = clipFieldNames({first->window()});
    first->document()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(names.size(), 4);

    for (const QString& name : names) {
        const ClipField& field = *clipField(name);
        for (const Route route : kEditRoutes + QList<Route>{Route::ControlS, Route::ControlW}) {
            tally.routes << routeName(route);
            for (const QString& value : kValues) {
                SCOPED_TRACE(name.toStdString() + ", " + routeName(route) + " after \"" +
                             value.toStdString() + "\"");
                ++tally.cases;
                PlaylistWindowController* window = openPlaylist(path);
                ASSERT_NE(window, nullptr);
                QPointer<PlaylistDocument> playlist = qobject_cast<PlaylistDocument*>(window->document());
                const SoundClipPtr clip = playlist->playlistItems()[0];
                const SoundClipPtr before = clip->copy();
                FoundEditor editor{name, window->cellAtRow(0)->findChild<QLineEdit*>(name), nullptr, {}};
                QLineEdit* typed = typeInto(editor, value);
                ASSERT_NE(typed, nullptr) << "typed into";
                platform::ScriptedAlerts alerts({"Save"});
                const std::optional<Outcome> outcome = endEditing(route, typed, editor);
                ASSERT_TRUE(outcome) << "the route has something to work on";
                const bool open = *outcome == Outcome::StillEditing;
                const QString expected = open ? field.stored(*before) : expectedOf(field, *before, value);
                if (route == Route::ControlW)
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !playlist; })) << "Ctrl+W closes the playlist";
                EXPECT_EQ(field.stored(*clip).toStdString(), expected.toStdString()) << "the clip";
                expectInsideTheFile(*clip);
                if (open) {
                    EXPECT_TRUE(stillEditing(editor, typed)) << "Escape leaves the edit open";
                    EXPECT_EQ(typed->text().toStdString(), value.toStdString());
                } else if (playlist) {
                    tally.expectShown(name, editor.field->text(), field.shown(rowPoints(*playlist), *clip));
                }
                if (route == Route::ControlS || route == Route::ControlW) {
                    const SoundClipPtr saved = savedClip<PlaylistDocument>(path);
                    ASSERT_NE(saved, nullptr) << "the saved playlist reads back";
                    EXPECT_EQ(field.stored(*saved).toStdString(), expected.toStdString()) << "the saved file";
                    expectInsideTheFile(*saved);
                }
                if (playlist) {
                    playlist->updateChangeCount(platform::Document::ChangeType::Cleared);
                    playlist->close();
                }
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
    }
    tally.routes.unite(QSet<QString>{"Ctrl+Q", "SIGTERM"});
    tally.report("the playlist window (quits: EditorWalkQuitTest.QuitsOfTheProgram)");
}

// A preset window and its clip inspector, the popup opened on a button: each of the inspector's fields,
// and the inspector opened on another button while a value is typed for the first.
TEST_F(EditorWalkTest, PresetWindowAndItsClipInspector) {
    if (!runsOnOwnDisplay())
        return;
    const QString path = home.filePath("Walk.ombrelpreset");
    OpenedPreset first = openPreset(path);
    ASSERT_NE(first.inspector, nullptr);
    const QStringList names = clipFieldNames({first.window->window(), first.inspector});
    first.window->clipInspector()->closePopover();
    first.window->document()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(names.size(), 4);

    for (const QString& name : names) {
        const ClipField& field = *clipField(name);
        for (const Route route :
             kEditRoutes + QList<Route>{Route::ControlS, Route::ControlW, Route::PopupOnAnotherItem}) {
            tally.routes << routeName(route);
            for (const QString& value : kValues) {
                SCOPED_TRACE(name.toStdString() + ", " + routeName(route) + " after \"" +
                             value.toStdString() + "\"");
                ++tally.cases;
                const OpenedPreset opened = openPreset(path);
                ASSERT_NE(opened.inspector, nullptr);
                QPointer<platform::Document> preset = opened.window->document();
                auto* presetDocument = qobject_cast<PresetDocument*>(preset.data());
                const SoundClipPtr clip = presetDocument->clipAt(0, 0);
                const SoundClipPtr other = presetDocument->clipAt(1, 0);
                const SoundClipPtr before = clip->copy();
                const QString otherBefore = field.stored(*other);
                FoundEditor editor{name, opened.inspector->findChild<QLineEdit*>(name), nullptr, {}};
                QLineEdit* typed = typeInto(editor, value);
                ASSERT_NE(typed, nullptr) << "typed into";
                const QString expected = expectedOf(field, *before, value);
                platform::ScriptedAlerts alerts({"Save"});
                if (route == Route::PopupOnAnotherItem) {
                    ASSERT_EQ(inspect(opened.window, 1), opened.inspector);
                    EXPECT_EQ(opened.inspector->soundClip(), other);
                    EXPECT_EQ(field.stored(*other).toStdString(), otherBefore.toStdString())
                        << "the other button keeps its value";
                    tally.expectShown(name, typed->text(), field.shown(inspectorPoints(*other), *other));
                } else {
                    // Escape closes the popup, which takes what its field holds.
                    ASSERT_EQ(endEditing(route, typed, editor), Outcome::Ended);
                    if (route == Route::ControlW)
                        EXPECT_TRUE(QTest::qWaitFor([&] { return !preset; })) << "Ctrl+W closes the preset";
                    else
                        tally.expectShown(name, typed->text(), field.shown(inspectorPoints(*clip), *clip));
                }
                EXPECT_EQ(field.stored(*clip).toStdString(), expected.toStdString()) << "the button's clip";
                expectInsideTheFile(*clip);
                if (route == Route::ControlS || route == Route::ControlW) {
                    const SoundClipPtr read = savedClip<PresetDocument>(path);
                    ASSERT_NE(read, nullptr) << "the saved preset reads back";
                    EXPECT_EQ(field.stored(*read).toStdString(), expected.toStdString()) << "the saved file";
                    expectInsideTheFile(*read);
                }
                if (preset) {
                    opened.window->clipInspector()->closePopover();
                    preset->updateChangeCount(platform::Document::ChangeType::Cleared);
                    preset->close();
                }
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
    }
    tally.routes.unite(QSet<QString>{"Ctrl+Q", "SIGTERM"});
    tally.report("the preset window and its clip inspector (quits: EditorWalkQuitTest.QuitsOfTheProgram)");
}

// The widget Qt hands a drop over a point of a window to: the deepest one under it that takes drops, up to
// the window; none when nothing there does.
QWidget* dropTargetAt(QWidget* window, const QPoint& point) {
    QWidget* widget = window->childAt(point);
    if (!widget)
        widget = window;
    while (widget && !widget->isWindow() && !widget->acceptDrops())
        widget = widget->parentWidget();
    return widget && widget->acceptDrops() ? widget : nullptr;
}

// Every field of a playlist's rows, of a preset's clip inspector and of the keypad editor (its action
// editor and a page name being edited too), read as Qt reads them at a drop: a drop over the field reaches
// the table or grid that holds it, or nothing, and never the field as text.
TEST_F(EditorWalkTest, EveryFieldOfTheRowsTheInspectorAndTheKeypadEditorLeavesDropsToWhatHoldsIt) {
    PlaylistWindowController* playlist = openPlaylist(home.filePath("Drops.ombrelplaylist"));
    ASSERT_NE(playlist, nullptr);
    const OpenedPreset preset = openPreset(home.filePath("Drops.ombrelpreset"));
    ASSERT_NE(preset.inspector, nullptr);
    ASSERT_TRUE(QTRStreamDeckController::installOrUpdateStreamDeckDefaultActionPages());
    QTRStreamDeckController keypads(nullptr);
    QWidget* editor = keypads.windowController()->window();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    auto* pages = editor->findChild<QAbstractItemView*>("pagesTableView");
    ASSERT_TRUE(pages && pages->model() && pages->model()->rowCount() > 0);
    // A page's name open for editing, as a double-click leaves it.
    for (int column = 0; column < pages->model()->columnCount(); ++column)
        if (pages->model()->flags(pages->model()->index(0, column)) & Qt::ItemIsEditable) {
            pages->edit(pages->model()->index(0, column));
            break;
        }
    QWidget* actionEditor = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "QTRStreamDeckActionEditingViewController")
            actionEditor = window;
    ASSERT_NE(actionEditor, nullptr);
    QCoreApplication::processEvents();

    const struct {
        const char* name;
        QWidget* root;
    } roots[] = {{"a playlist's rows", playlist->playlistTableView()},
                 {"a preset's clip inspector", preset.inspector},
                 {"the keypad editor", editor},
                 {"its action editor", actionEditor}};
    int fields = 0;
    for (const auto& root : roots) {
        QStringList seen;
        for (QWidget* field : root.root->findChildren<QWidget*>()) {
            if (!qobject_cast<QLineEdit*>(field) && !qobject_cast<QTextEdit*>(field) &&
                !qobject_cast<QPlainTextEdit*>(field))
                continue;
            ++fields;
            QWidget* window = field->window();
            QWidget* target = dropTargetAt(window, field->mapTo(window, field->rect().center()));
            const QString name =
                field->objectName().isEmpty() ? field->metaObject()->className() : field->objectName();
            const QString taker =
                !target ? QStringLiteral("nothing")
                        : (target->objectName().isEmpty() ? target->metaObject()->className()
                                                          : target->objectName()) +
                              (target->parentWidget() ? " of " + target->parentWidget()->objectName() : "");
            EXPECT_FALSE(target && (qobject_cast<QLineEdit*>(target) || qobject_cast<QTextEdit*>(target) ||
                                    qobject_cast<QPlainTextEdit*>(target) ||
                                    qobject_cast<QTextEdit*>(target->parentWidget()) ||
                                    qobject_cast<QPlainTextEdit*>(target->parentWidget())))
                << root.name << ": " << name.toStdString() << " takes the drop as text";
            if (!field->isVisibleTo(window) || seen.contains(name))
                continue;
            seen << name;
            std::printf("%-26s %-24s -> %s\n", root.name, qPrintable(name), qPrintable(taker));
        }
    }
    EXPECT_GE(fields, 12) << "the rows' four fields each, the inspector's four and the editors'";
}

// The program's two quits, its Quit item and a SIGTERM, each in runs of its own (a quit ends its program):
// in each run one value is typed into one editor, in the window that has the keyboard (a window that
// loses it ends its field's edit), and the quit takes it, asking nobody on a shutdown. The runs of each
// quit go through every editor, the values in turn.
namespace {
struct EditorWalkQuitTest : EditorWalkTest, ::testing::WithParamInterface<Route> {};
} // namespace

TEST_P(EditorWalkQuitTest, QuitsOfTheProgram) {
    const std::optional<QuitCase> run = quitCaseOfThisRun();
    if (!run) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString name = QString::fromLatin1(test->test_suite_name()) + '.' + test->name();
        VirtualDisplay display;
        ASSERT_TRUE(display.start());
        int failed = 0;
        QElapsedTimer timer;
        timer.start();
        const char* route = GetParam() == Route::ControlQ ? "q" : "t";
        {
            for (int index = 0; index < kQuitRunsPerRoute; ++index) {
                QProcess child;
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert("QT_QPA_PLATFORM", "xcb");
                environment.insert("DISPLAY", display.name);
                environment.insert("OMBREL_TEST_PROGRAM_APPLICATION", "1");
                environment.insert(kQuitCaseVariable, QStringLiteral("%1:%2").arg(route).arg(index));
                child.setProcessEnvironment(environment);
                child.setProcessChannelMode(QProcess::ForwardedChannels);
                child.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--gtest_filter=") + name});
                const bool ended = child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit;
                if (!ended || child.exitCode() != 0) {
                    ++failed;
                    ADD_FAILURE() << "the quit run " << route << ":" << index << " failed";
                }
            }
        }
        std::printf("Editor walk of the program's quit by %s: %d runs, %d failed, %.1f s\n",
                    routeName(GetParam()), kQuitRunsPerRoute, failed, timer.elapsed() / 1000.0);
        return;
    }
    // This run: the program's application object, its Quit item, its quit with the application
    // controller as its delegate.
    QuintarApplication* application = QuintarApplication::sharedApplication();
    ASSERT_NE(application, nullptr) << "the run's application object is the program's";
    menu = std::make_unique<ApplicationMenu>(delegate, application);
    menu->installOnWindows();
    application->lifecycle().setDelegate(&delegate);
    const Route route = run->route;
    const QString value = kValues[run->index % kValues.size()];
    SCOPED_TRACE(std::string(routeName(route)) + ", run " + std::to_string(run->index) + " after \"" +
                 value.toStdString() + "\"");
    platform::ScriptedAlerts alerts({"OK", "Save", "Save"});
    const auto quit = [&] {
        quitTheProgram(route);
        if (route == Route::Shutdown) {
            // A value no field can hold is refused with a line in the journal, not a question.
            EXPECT_TRUE(alerts.asked().isEmpty()) << "a shutdown asks nobody";
        }
    };

    // The editors in the order the runs take them: every Preferences editor, the output monitor's level,
    // the Music Folders cell, each field of a playlist row, each field of the preset inspector.
    PreferenceWindowController* preferences = showPreferences();
    const auto editors = preferencesEditors(preferences);
    const int count = int(editors.size());
    ASSERT_LE(count + 2 + 2 * int(std::size(kClipFields)), kQuitRunsPerRoute) << "a run for every editor";
    int index = run->index;
    if (index < count) {
        auto [tag, preference] = editors[index];
        const auto heldOutput = output();
        const auto heldSchedule = delegate.schedulesInfos().front();
        const QMap<QString, Known> known =
            preferencesRules([heldOutput] { return heldOutput; }, [heldSchedule] { return heldSchedule; });
        ASSERT_TRUE(known.contains(preference.id))
            << "an editor the walk does not know: " << preference.id.toStdString();
        const Known& rule = known.value(preference.id);
        const QString typed = rule.byApply && !rule.number ? kTextValues[index % kTextValues.size()] : value;
        preferences->changePanes(tag);
        ASSERT_TRUE(activate(preferences->window()));
        const QString before = rule.stored();
        ASSERT_NE(typeInto(preference, typed), nullptr);
        quit();
        EXPECT_EQ(rule.stored().toStdString(), expectedPreference(rule, typed, before, false).toStdString())
            << preference.id.toStdString() << " after \"" << typed.toStdString() << "\"";
        std::printf("Quit run %s %d: %s after \"%s\", %.3f s\n", routeName(route), run->index,
                    qPrintable(preference.id), qPrintable(typed), quitSeconds);
        return;
    }
    preferences->window()->close();
    index -= count;
    if (index == 0) {
        OutputMonitoringWindowController::Host monitorHost;
        monitorHost.configuredOutputs = [this] { return registry->configuredOutputs(); };
        OutputMonitoringWindowController monitor(std::move(monitorHost));
        monitor.showWindow();
        ASSERT_TRUE(activate(monitor.window()));
        const auto heldOutput = output();
        const double top =
            double(monitor.outputViewControllers().front()->volumeControlView()->maxSliderValue());
        const double before = heldOutput->outputVolume();
        FoundEditor level = editorsUnder(monitor.window()).first();
        ASSERT_NE(typeInto(level, value), nullptr);
        quit();
        EXPECT_NEAR(
            heldOutput->outputVolume(),
            std::min(TypedNumber::parse(value, 0.0, std::ceil(top * 100) / 100).value_or(before), top), 1e-4)
            << "the output monitor's level";
        std::printf("Quit run %s %d: output monitor level after \"%s\", %.3f s\n", routeName(route),
                    run->index, qPrintable(value), quitSeconds);
        return;
    }
    if (index == 1) {
        delegate.musicFolders().addEntry();
        delegate.musicFolders().setPathAt(0, home.filePath("Music"));
        MusicFoldersWindowController* folders = delegate.musicFoldersWindowController();
        folders->showWindow();
        ASSERT_TRUE(activate(folders->window()));
        FoundEditor folder = editorsUnder(folders->window()).first();
        ASSERT_NE(typeInto(folder, value), nullptr);
        quit();
        EXPECT_EQ(delegate.musicFolders().pathAt(0).toStdString(), value.toStdString());
        EXPECT_EQ(
            store().arrayForKey(MusicFolders::PreferenceKey).value(0).toMap().value(MusicFolders::PathKey),
            value);
        std::printf("Quit run %s %d: music folder after \"%s\", %.3f s\n", routeName(route), run->index,
                    qPrintable(value), quitSeconds);
        return;
    }
    index -= 2;
    const int fields = int(std::size(kClipFields));
    if (index >= 2 * fields)
        return;
    const ClipField& field = kClipFields[index % fields];
    const bool inPlaylist = index < fields;
    const QString path = home.filePath(inPlaylist ? "Walk.ombrelplaylist" : "Walk.ombrelpreset");
    SoundClipPtr clip;
    FoundEditor editor{field.name, nullptr, nullptr, {}};
    if (inPlaylist) {
        PlaylistWindowController* window = openPlaylist(path);
        ASSERT_NE(window, nullptr);
        clip = qobject_cast<PlaylistDocument*>(window->document())->playlistItems()[0];
        editor.field = window->cellAtRow(0)->findChild<QLineEdit*>(field.name);
    } else {
        // The inspector's field, the popup having the keyboard.
        const OpenedPreset preset = openPreset(path);
        ASSERT_NE(preset.inspector, nullptr);
        clip = qobject_cast<PresetDocument*>(preset.window->document())->clipAt(0, 0);
        editor.field = preset.inspector->findChild<QLineEdit*>(field.name);
    }
    const SoundClipPtr before = clip->copy();
    ASSERT_NE(typeInto(editor, value), nullptr);
    quit();
    const QString expected = expectedOf(field, *before, value);
    EXPECT_EQ(field.stored(*clip).toStdString(), expected.toStdString()) << "the clip";
    expectInsideTheFile(*clip);
    if (route == Route::ControlQ) {
        const SoundClipPtr read =
            inPlaylist ? savedClip<PlaylistDocument>(path) : savedClip<PresetDocument>(path);
        ASSERT_NE(read, nullptr) << "the saved document reads back";
        EXPECT_EQ(field.stored(*read).toStdString(), expected.toStdString()) << "the saved file";
    }
    std::printf("Quit run %s %d: %s %s after \"%s\", %.3f s\n", routeName(route), run->index,
                inPlaylist ? "playlist row" : "preset inspector", field.name, qPrintable(value), quitSeconds);
}

INSTANTIATE_TEST_SUITE_P(Quits, EditorWalkQuitTest, ::testing::Values(Route::ControlQ, Route::Shutdown),
                         [](const ::testing::TestParamInfo<Route>& info) {
                             return std::string(info.param == Route::ControlQ ? "ByItsQuitItem"
                                                                              : "BySigterm");
                         });

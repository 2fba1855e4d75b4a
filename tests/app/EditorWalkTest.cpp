// Every editor of every window and pane, found by walking the widget tree (line edits, table cells, a
// popup's fields), typed into with one table of values and left without Return, then ended by one table of
// routes (the window's keys, a quit, a shutdown, a pane switch, the popup opened on another item). After
// each route the stored value is what the editor's rule takes of the text (the typed-number rule, a time
// inside the file, plain text as typed), or the value kept, and every quit ends at once, asking nobody on a
// shutdown. An editor the walk finds and the rules do not know fails the walk. One run on a display of its
// own per window kind.
#include "DocumentWindowsFixture.h"
#include "MenuUnderPointer.h"

#include "app/AppDelegate.h"
#include "app/AppDelegateComponents.h"
#include "app/ApplicationMenu.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/MusicFolders.h"
#include "app/MusicFoldersWindowController.h"
#include "app/OutputMonitoringWindowController.h"
#include "app/PreferenceWindowController.h"
#include "app/PreferencesModel.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "audio/OutputMonitoringView.h"
#include "clips/SoundClip.h"
#include "core/TypedNumber.h"
#include "core/UserDefaults.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/ScriptedAlerts.h"
#include "platform/SystemLog.h"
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
#include "ui/VolumeControlView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

// The values typed into every editor: not numbers, too large, locale forms, spaces, a range's end and a
// time past a clip's end.
const QStringList kValues = {"inf", "nan", "1e400", "-0", "99999", "8,000", " 5 ", "6000", "99:59:59.9", "0"};
// A few of them for a text field that any text fills alike.
const QStringList kTextValues = {" 5 ", "8,000", "99999"};

enum class Route { ControlS, ControlW, ControlQ, Shutdown, PaneSwitch, PopupOnAnotherItem };

const char* routeName(Route route) {
    switch (route) {
    case Route::ControlS:
        return "Ctrl+S";
    case Route::ControlW:
        return "Ctrl+W";
    case Route::ControlQ:
        return "Ctrl+Q";
    case Route::Shutdown:
        return "SIGTERM";
    case Route::PaneSwitch:
        return "pane switch";
    case Route::PopupOnAnotherItem:
        return "popup on another item";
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

// A quit as the program's Quit and its shutdown run it, but whose end leaves the test's application as it
// is: the review, the taking of typed values, the will-terminate steps of the platform.
struct Quit {
    double seconds = 0;
    bool ended = false;
    void run(Route route, QWidget* keyWindow) {
        platform::ApplicationLifecycle lifecycle;
        lifecycle.setExitFunction([](int) {});
        QElapsedTimer timer;
        timer.start();
        if (route == Route::Shutdown) {
            lifecycle.terminateForShutdown();
        } else {
            // The program's Quit key on the window with the keyboard.
            QAction quit("Quit");
            quit.setShortcut(Qt::CTRL | Qt::Key_Q);
            QObject::connect(&quit, &QAction::triggered, &lifecycle, [&] { lifecycle.terminate(); });
            keyWindow->addAction(&quit);
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : keyWindow, Qt::Key_Q,
                            Qt::ControlModifier);
            keyWindow->removeAction(&quit);
        }
        ended = QTest::qWaitFor([&] { return lifecycle.hasTerminated(); }, 10000);
        seconds = timer.elapsed() / 1000.0;
    }
};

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

// The counts the walk reports.
struct Tally {
    int editors = 0;
    int cases = 0;
    QSet<QString> routes;
    double longestQuit = 0;
    void report(const char* kind) const {
        std::printf("Editor walk of %s: %d editors, %d routes (%s), %d cases; longest quit %.3f s\n", kind,
                    editors, int(routes.size()), qPrintable(QStringList(routes.values()).join(", ")), cases,
                    longestQuit);
    }
};

struct EditorWalkTest : DocumentWindowsFixture {
    Tally tally;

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
};

} // namespace

// Preferences, every pane, the output monitor's level field and the Music Folders window's cell.
TEST_F(EditorWalkTest, PreferencesTheOutputMonitorAndMusicFolders) {
    if (!runsOnOwnDisplay())
        return;
    PreferenceWindowController* preferences = delegate.preferenceWindowController();
    preferences->showWindow();
    QWidget* window = preferences->window();
    ASSERT_TRUE(activate(window));
    // Streaming on, so that its fields take typing.
    preferences->changePanes(6);
    auto* streaming = preferences->control<QCheckBox>("serverAddressBox");
    if (!streaming->isChecked())
        streaming->click();
    OutputMonitoringWindowController::Host monitorHost;
    monitorHost.configuredOutputs = [this] { return registry->configuredOutputs(); };
    OutputMonitoringWindowController monitor(std::move(monitorHost));
    monitor.showWindow();

    const auto schedule = [this]() -> ScheduleInfo& { return *delegate.schedulesInfos().front(); };
    // By id: how the stored value reads, and the rule for numbers (none: text taken as typed). Fields
    // of the streaming pane are stored by its Apply.
    struct Known {
        std::function<QString()> stored;
        std::optional<NumberRule> number;
        bool byApply = false;
        bool refusesEveryValue = false; // no configured output has any of the values as its ID
    };
    QMap<QString, Known> known;
    for (const QString& key : PreferencesModel::numberFieldKeys()) {
        const auto [minimum, maximum] = PreferencesModel::numberFieldRange(key);
        known.insert(key, {[key] { return QString::number(store().doubleForKey(key)); },
                           NumberRule{minimum, maximum}});
    }
    const auto text = [](std::function<QString()> read) {
        return Known{std::move(read), std::nullopt, true};
    };
    known.insert("portNumber", {[this] { return QString::number(output()->streamPort()); },
                                NumberRule{1, double(TypedNumber::HighestPort), true}, true});
    known.insert("serverAddressField", text([this] { return output()->serverAdress(); }));
    known.insert("password", text([this] { return output()->password(); }));
    known.insert("serverMountPointField", text([this] { return output()->serverMountPoint(); }));
    known.insert("stationNameField", text([this] { return output()->stationName(); }));
    known.insert("stationDescriptionField", text([this] { return output()->stationDescription(); }));
    known.insert("stationGenreField", text([this] { return output()->stationGenre(); }));
    known.insert("stationURLField", text([this] { return output()->stationURL(); }));
    known.insert("soundClipOutputTableView/Outputs", {[this] { return output()->name(); }});
    known.insert("schedulesInfosTableView/Schedule File", {[&] { return schedule().scheduleFile(); }});
    known.insert("schedulesInfosTableView/Date and Time Format",
                 {[&] { return schedule().dateTimeFormat(); }});
    known.insert("schedulesInfosTableView/Output ID",
                 {[&] { return schedule().configuredOutputUniqueID(); }, std::nullopt, false, true});

    const QList<Route> routes = {Route::ControlW, Route::PaneSwitch, Route::ControlQ, Route::Shutdown};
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
                    if (!window->isVisible()) {
                        preferences->showWindow();
                        preferences->changePanes(tag);
                    }
                    ASSERT_TRUE(activate(window));
                    const QString before = rule.stored();
                    platform::ScriptedAlerts alerts;
                    ASSERT_NE(typeInto(editor, value), nullptr) << "typed into";
                    Quit quit;
                    switch (route) {
                    case Route::ControlW:
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
                        EXPECT_FALSE(window->isVisible()) << "Ctrl+W closes the window";
                        break;
                    case Route::PaneSwitch:
                        preferences->toolbarItem(tag == 1 ? 2 : 1)->trigger();
                        preferences->changePanes(tag);
                        break;
                    case Route::ControlQ:
                    case Route::Shutdown:
                        quit.run(route, window);
                        EXPECT_TRUE(quit.ended) << "the quit ends";
                        EXPECT_LT(quit.seconds, 5.0);
                        tally.longestQuit = std::max(tally.longestQuit, quit.seconds);
                        break;
                    default:
                        break;
                    }
                    if (route == Route::Shutdown)
                        EXPECT_TRUE(alerts.asked().isEmpty()) << "a shutdown asks nobody";
                    // The streaming pane's fields are the output's once applied; a quit applies nothing.
                    if (rule.byApply && !isQuit(route)) {
                        if (!window->isVisible())
                            preferences->showWindow();
                        preferences->changePanes(6);
                        preferences->control<QPushButton>("applyStreaming")->click();
                        preferences->changePanes(tag);
                    }
                    QString expected = value;
                    if (rule.refusesEveryValue || (rule.byApply && isQuit(route)))
                        expected = before;
                    else if (rule.number)
                        expected = QString::number(rule.number->take(value).value_or(before.toDouble()));
                    EXPECT_EQ(rule.stored().toStdString(), expected.toStdString());
                    if (editor.field && !rule.byApply)
                        EXPECT_EQ(editor.field->text().toStdString(), expected.toStdString())
                            << "the field shows what is stored";
                    // Leaves nothing open for the next case.
                    if (QWidget* focus = QApplication::focusWidget())
                        if (editor.view && editor.view->isAncestorOf(focus))
                            QTest::keyClick(focus, Qt::Key_Escape);
                    if (rule.refusesEveryValue && !isQuit(route) && editor.view)
                        editor.view->model()->setData(editor.cell, before);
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
    for (const Route route : {Route::ControlW, Route::ControlQ, Route::Shutdown})
        for (const QString& value : kValues) {
            SCOPED_TRACE(std::string(routeName(route)) + " after \"" + value.toStdString() + "\"");
            ++tally.cases;
            monitor.showWindow();
            ASSERT_TRUE(activate(monitorWindow));
            const double before = output()->outputVolume();
            ASSERT_NE(typeInto(level, value), nullptr);
            Quit quit;
            if (route == Route::ControlW) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
                EXPECT_FALSE(monitorWindow->isVisible());
            } else {
                quit.run(route, monitorWindow);
                EXPECT_TRUE(quit.ended);
            }
            const double expected =
                std::min(TypedNumber::parse(value, 0.0, std::ceil(top * 100) / 100).value_or(before), top);
            EXPECT_NEAR(output()->outputVolume(), expected, 1e-4);
        }
    ++tally.editors;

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
    for (const Route route : {Route::ControlW, Route::ControlQ, Route::Shutdown})
        for (const QString& value : kValues) {
            SCOPED_TRACE(std::string(routeName(route)) + " after \"" + value.toStdString() + "\"");
            ++tally.cases;
            folders->showWindow();
            ASSERT_TRUE(activate(foldersWindow));
            ASSERT_NE(typeInto(paths.first(), value), nullptr);
            Quit quit;
            if (route == Route::ControlW) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
                EXPECT_FALSE(foldersWindow->isVisible());
            } else {
                quit.run(route, foldersWindow);
                EXPECT_TRUE(quit.ended);
            }
            EXPECT_EQ(delegate.musicFolders().pathAt(0).toStdString(), value.toStdString());
            EXPECT_EQ(store()
                          .arrayForKey(MusicFolders::PreferenceKey)
                          .value(0)
                          .toMap()
                          .value(MusicFolders::PathKey),
                      value)
                << "stored";
        }
    tally.report("Preferences, the output monitor and Music Folders");
}

namespace {

// What a clip's field stores: its points (a time inside the file), its fades in tenths.
struct ClipField {
    const char* name;
    bool time;
    std::function<QString(SoundClip&)> stored;
    // For a time field: what the point editor makes of the text, on a copy of the clip as it was.
    std::function<void(SoundClip&, const QString&)> take;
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
     [](SoundClip& clip, const QString& text) { ClipPointEditor::setInPointFromText(clip, text); }},
    {"outPointTextField", true, pointsOf,
     [](SoundClip& clip, const QString& text) { ClipPointEditor::setOutPointFromText(clip, text); }},
    {"fadeInField", false, [](SoundClip& clip) { return QString::number(clip.fadeInDuration() * 10.0); }, {}},
    {"fadeOutField", false, [](SoundClip& clip) { return QString::number(clip.fadeOutDuration()); }, {}},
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

} // namespace

// A playlist window: each field of a row (points and fades) and whatever else takes typing.
TEST_F(EditorWalkTest, PlaylistWindow) {
    if (!runsOnOwnDisplay())
        return;
    const QString path = home.filePath("Walk.ombrelplaylist");
    const auto open = [&]() -> PlaylistWindowController* {
        auto* playlist = openDocument<PlaylistDocument>(path);
        PlaylistWindowController* window = playlist->playlistWindowController();
        window->window()->resize(1000, 600);
        window->showWindow();
        return activate(window->window()) ? window : nullptr;
    };
    // What the walk finds in a window: every editor, the first of each name run through the tables (the
    // rows' fields are alike).
    PlaylistWindowController* first = open();
    ASSERT_NE(first, nullptr);
    QStringList names;
    for (const FoundEditor& editor : editorsUnder(first->window())) {
        if (!editor.field || !editor.field->isVisibleTo(first->window()))
            continue;
        ++tally.editors;
        ASSERT_NE(clipField(editor.id), nullptr)
            << "an editor the walk does not know: " << editor.id.toStdString();
        if (!names.contains(editor.id))
            names << editor.id;
    }
    first->document()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(names.size(), 4);

    for (const QString& name : names) {
        const ClipField& field = *clipField(name);
        for (const Route route : {Route::ControlS, Route::ControlW, Route::ControlQ, Route::Shutdown}) {
            tally.routes << routeName(route);
            for (const QString& value : kValues) {
                SCOPED_TRACE(name.toStdString() + ", " + routeName(route) + " after \"" +
                             value.toStdString() + "\"");
                ++tally.cases;
                PlaylistWindowController* window = open();
                ASSERT_NE(window, nullptr);
                QPointer<PlaylistDocument> playlist = qobject_cast<PlaylistDocument*>(window->document());
                const SoundClipPtr clip = playlist->playlistItems()[0];
                const SoundClipPtr before = clip->copy();
                FoundEditor editor{name, window->cellAtRow(0)->findChild<QLineEdit*>(name), nullptr, {}};
                ASSERT_NE(typeInto(editor, value), nullptr) << "typed into";
                const QString expected = expectedOf(field, *before, value);
                platform::ScriptedAlerts alerts({"Save"});
                Quit quit;
                switch (route) {
                case Route::ControlS:
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
                    break;
                case Route::ControlW:
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !playlist; })) << "Ctrl+W closes the playlist";
                    break;
                default:
                    quit.run(route, window->window());
                    // The program would end here; the next case is a program of its own.
                    documents.setIsQuitting(false);
                    EXPECT_TRUE(quit.ended) << "the quit ends";
                    EXPECT_LT(quit.seconds, 5.0);
                    tally.longestQuit = std::max(tally.longestQuit, quit.seconds);
                    break;
                }
                EXPECT_EQ(field.stored(*clip).toStdString(), expected.toStdString()) << "the clip";
                expectInsideTheFile(*clip);
                if (route == Route::Shutdown) {
                    EXPECT_TRUE(alerts.asked().isEmpty()) << "a shutdown asks nobody";
                } else if (const SoundClipPtr saved = savedClip<PlaylistDocument>(path)) {
                    EXPECT_EQ(field.stored(*saved).toStdString(), expected.toStdString()) << "the saved file";
                    expectInsideTheFile(*saved);
                } else {
                    ADD_FAILURE() << "the saved playlist reads back";
                }
                if (playlist)
                    playlist->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
    }
    tally.report("the playlist window");
}

// A preset window and its clip inspector, the popup opened on a button: each of the inspector's fields,
// and the inspector opened on another button while a value is typed for the first.
TEST_F(EditorWalkTest, PresetWindowAndItsClipInspector) {
    if (!runsOnOwnDisplay())
        return;
    const QString path = home.filePath("Walk.ombrelpreset");
    struct Opened {
        PresetWindowController* window = nullptr;
        SoundClipInspectorViewController* inspector = nullptr;
    };
    // The inspector of a button as its context menu opens it.
    const auto inspect = [](PresetWindowController* window, int button) -> SoundClipInspectorViewController* {
        PresetMatrix* matrix = window->matrixAtIndex(0);
        QContextMenuEvent click(QContextMenuEvent::Mouse, PresetMatrix::cellRect(button).center(),
                                matrix->mapToGlobal(PresetMatrix::cellRect(button).center()));
        QCoreApplication::sendEvent(matrix, &click);
        window->contextualButtonsMenu()->hide();
        window->loadInInspectorPushed();
        auto* adapter = dynamic_cast<PresetInspectorAdapter*>(window->clipInspector());
        SoundClipInspectorViewController* inspector = adapter ? adapter->inspector() : nullptr;
        return inspector && QTest::qWaitForWindowExposed(inspector) ? inspector : nullptr;
    };
    const auto open = [&]() -> Opened {
        auto* preset = openDocument<PresetDocument>(path);
        auto* window = qobject_cast<PresetWindowController*>(preset->windowControllers().first());
        window->showWindow();
        if (!activate(window->window()))
            return {};
        return {window, inspect(window, 0)};
    };
    Opened first = open();
    ASSERT_NE(first.inspector, nullptr);
    QStringList names;
    for (QWidget* root : {first.window->window(), static_cast<QWidget*>(first.inspector)})
        for (const FoundEditor& editor : editorsUnder(root)) {
            if (!editor.field || !editor.field->isVisibleTo(root))
                continue;
            ++tally.editors;
            ASSERT_NE(clipField(editor.id), nullptr)
                << "an editor the walk does not know: " << editor.id.toStdString();
            names << editor.id;
        }
    first.window->clipInspector()->closePopover();
    first.window->document()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(names.size(), 4);

    for (const QString& name : names) {
        const ClipField& field = *clipField(name);
        for (const Route route : {Route::ControlS, Route::ControlW, Route::ControlQ, Route::Shutdown,
                                  Route::PopupOnAnotherItem}) {
            tally.routes << routeName(route);
            for (const QString& value : kValues) {
                SCOPED_TRACE(name.toStdString() + ", " + routeName(route) + " after \"" +
                             value.toStdString() + "\"");
                ++tally.cases;
                const Opened opened = open();
                ASSERT_NE(opened.inspector, nullptr);
                QPointer<platform::Document> preset = opened.window->document();
                auto* presetDocument = qobject_cast<PresetDocument*>(preset.data());
                const SoundClipPtr clip = presetDocument->clipAt(0, 0);
                const SoundClipPtr other = presetDocument->clipAt(1, 0);
                const SoundClipPtr before = clip->copy();
                const QString otherBefore = field.stored(*other);
                FoundEditor editor{name, opened.inspector->findChild<QLineEdit*>(name), nullptr, {}};
                ASSERT_NE(typeInto(editor, value), nullptr) << "typed into";
                const QString expected = expectedOf(field, *before, value);
                platform::ScriptedAlerts alerts({"Save"});
                Quit quit;
                switch (route) {
                case Route::ControlS:
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
                    break;
                case Route::ControlW:
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !preset; })) << "Ctrl+W closes the preset";
                    break;
                case Route::PopupOnAnotherItem:
                    ASSERT_EQ(inspect(opened.window, 1), opened.inspector);
                    EXPECT_EQ(opened.inspector->soundClip(), other);
                    EXPECT_EQ(field.stored(*other).toStdString(), otherBefore.toStdString())
                        << "the other button keeps its value";
                    break;
                default:
                    quit.run(route, opened.window->window());
                    documents.setIsQuitting(false);
                    EXPECT_TRUE(quit.ended) << "the quit ends";
                    EXPECT_LT(quit.seconds, 5.0);
                    tally.longestQuit = std::max(tally.longestQuit, quit.seconds);
                    break;
                }
                EXPECT_EQ(field.stored(*clip).toStdString(), expected.toStdString()) << "the button's clip";
                expectInsideTheFile(*clip);
                const bool saved =
                    route == Route::ControlS || route == Route::ControlW || route == Route::ControlQ;
                if (route == Route::Shutdown)
                    EXPECT_TRUE(alerts.asked().isEmpty()) << "a shutdown asks nobody";
                if (saved) {
                    const SoundClipPtr read = savedClip<PresetDocument>(path);
                    ASSERT_NE(read, nullptr) << "the saved preset reads back";
                    EXPECT_EQ(field.stored(*read).toStdString(), expected.toStdString()) << "the saved file";
                    expectInsideTheFile(*read);
                }
                if (preset) {
                    opened.window->clipInspector()->closePopover();
                    preset->close();
                }
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
    }
    tally.report("the preset window and its clip inspector");
}

/*
 * Holds the table of menu commands to its own rules and to the shortcut sheet built beside it. The
 * tests walk the whole table, match its rows to the sheet in both directions, load overrides from
 * QSettings through the shared ShortcutSettings, and finally ask single commands for their state
 * and text against a live EditorSession. The shared settings object outlives each test, so init()
 * clears both the stored value and what the object has loaded before the next one runs.
 */
#include "commands/MenuCommand.h"
#include "commands/ShortcutDefinition.h"
#include "commands/ShortcutSettings.h"

#include "session/EditorSession.h"

#include <QSet>
#include <QSettings>
#include <QtTest>

class tst_MenuCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void theTable();
    void sheetRowsAreTheCommands();
    void storedIdsOfTheMenuRows();
    void storedOverridesStillLoad();
    void rulesReadTheSession();
};

void tst_MenuCommand::initTestCase()
{
    // A default-constructed QSettings finds its storage by these two names, so they must be set
    // before init() first touches it. They keep the tests' overrides apart from those of the
    // application.
    QCoreApplication::setOrganizationName(QStringLiteral("VellanorTests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_MenuCommand"));
}

void tst_MenuCommand::init()
{
    // Remove first, then reload: the shared object holds the overrides it last read, and reloading
    // before the removal would bring the old ones back.
    QSettings().remove(QLatin1String(ShortcutSettings::settingsKey));
    ShortcutSettings::shared().reload();
}

// Ids are unique, submenus come before their items, each menu is one run of rows, and a default
// chord always has a place in the sheet.
void tst_MenuCommand::theTable()
{
    const std::vector<MenuCommand> &all = MenuCommand::all();
    // Both calls must give the same vector, because find() hands out pointers into it and the
    // tests keep references to its rows.
    QCOMPARE(&all, &MenuCommand::all());
    QSet<QString> ids;
    QSet<QString> submenus;
    QList<int> sheetOrders;
    QStringList unbuilt;
    // Starts below any menu value so that the first row passes. As the value may not fall from row
    // to row, a menu cannot resume after another has begun.
    int lastMenu = -1;
    for (const MenuCommand &command : all) {
        // Submenu rows may lack an id, so failures are reported under the title instead.
        const QString name = command.id.isEmpty() ? command.title : command.id;
        QVERIFY2(int(command.menu) >= lastMenu, qPrintable(name));
        lastMenu = int(command.menu);
        QVERIFY2(!command.title.isEmpty(), qPrintable(name));
        if (command.kind == MenuCommand::Kind::submenu) {
            // A submenu row may not name a parent submenu, so nesting stops at one level.
            QVERIFY2(command.submenu.isEmpty(), qPrintable(name));
            // The menu's title is part of the key, so an item cannot be accepted because of a
            // submenu of the same name in another menu.
            submenus.insert(MenuCommand::menuTitle(command.menu) + QLatin1Char('/') + command.title);
        } else {
            QVERIFY2(!command.id.isEmpty(), qPrintable(name));
        }
        if (!command.id.isEmpty()) {
            QVERIFY2(!ids.contains(command.id), qPrintable(command.id));
            ids.insert(command.id);
            // Compares addresses, not contents: find() has to return this very row.
            QCOMPARE(MenuCommand::find(command.id), &command);
        }
        if (!command.submenu.isEmpty())
            QVERIFY2(submenus.contains(MenuCommand::menuTitle(command.menu) + QLatin1Char('/') + command.submenu),
                     qPrintable(name));
        QCOMPARE(command.hasShortcut(), !command.shortcutTitle.isEmpty());
        // Canvas shortcuts have a chord but no place in the menu part of the sheet; like commands
        // without a chord they keep order 0.
        if (command.hasShortcut() && !command.canvasShortcut)
            sheetOrders << command.sheetOrder;
        else
            QCOMPARE(command.sheetOrder, 0);
        if (!command.built)
            unbuilt << command.id;
    }
    QCOMPARE(MenuCommand::find(QStringLiteral("nothing")), nullptr);
    QCOMPARE(MenuCommand::unbuiltIds(), unbuilt);
    // Every item works.
    QCOMPARE(unbuilt, QStringList());
    // The sheet's places 1 to 48, each once.
    std::sort(sheetOrders.begin(), sheetOrders.end());
    // With 48 sorted values equal to 1, 2, 3 and so on, neither a gap nor a duplicate can hide.
    QCOMPARE(sheetOrders.size(), 48);
    for (int i = 0; i < sheetOrders.size(); ++i)
        QCOMPARE(sheetOrders[i], i + 1);
}

// Every command with a default chord is one row of the shortcut sheet with that chord, and every
// "Menus" row is a command: the menus and the shortcut settings cannot disagree.
void tst_MenuCommand::sheetRowsAreTheCommands()
{
    // The pointers stay valid because all() returns the same table on each call.
    QHash<QString, const ShortcutDefinition *> sheet;
    for (const ShortcutDefinition &definition : ShortcutDefinition::all())
        sheet.insert(definition.id(), &definition);
    QSet<QString> fromCommands;
    for (const MenuCommand &command : MenuCommand::all()) {
        if (!command.hasShortcut())
            continue;
        // Built from the command, then looked up by id, so a title that differs between the two
        // tables shows up as a row not found.
        const ShortcutDefinition row = command.shortcut();
        const ShortcutDefinition *definition = sheet.value(row.id());
        QVERIFY2(definition, qPrintable(row.id()));
        QCOMPARE(definition->chord, command.chord);
        QCOMPARE(definition->section, command.canvasShortcut ? ShortcutDefinition::canvasSection()
                                                              : ShortcutDefinition::menusSection());
        fromCommands.insert(row.id());
        // The key in force found through the default key is the one found through the row.
        const QKeySequence key(command.chord.combination());
        // init() has left no overrides, so the key in force has to be the default itself.
        if (!command.canvasShortcut)
            QCOMPARE(ShortcutSettings::shared().menu(key), key);
    }
    // The reverse direction: a "Menus" row that no command produced would offer a shortcut that
    // belongs to nothing.
    for (const ShortcutDefinition &definition : ShortcutDefinition::all()) {
        if (definition.section == ShortcutDefinition::menusSection())
            QVERIFY2(fromCommands.contains(definition.id()), qPrintable(definition.id()));
    }
    // Index 48 is the 49th row, the first after the 48 menu rows. Full screen is a menu command
    // whose chord sits in the canvas section.
    QCOMPARE(ShortcutDefinition::all().at(48).id(),
             MenuCommand::find(QStringLiteral("toggleFullscreen"))->shortcut().id());
    QCOMPARE(ShortcutSettings::problem({}), std::nullopt);
}

// The sheet ids of the menu rows are the keys of stored overrides: they and their order in the
// sheet stay as earlier versions wrote them, whatever the menu titles.
void tst_MenuCommand::storedIdsOfTheMenuRows()
{
    // A row's id is its section and title, as in "Menus:Undo". Renaming an entry here would cut
    // stored overrides loose from their command, so a new menu wording must leave these strings
    // alone.
    const QStringList expected{
        "Undo", "Redo", "New Canvas", "Open Project", "Save", "Save As", "Export PNG", "Export JPEG",
        "Export As", "Close Project", "Fit Canvas", "Search Commands", "Actual Pixels", "Zoom In", "Zoom Out",
        "Show Transform Controls", "Cut", "Copy", "Copy Merged", "Paste", "Fill with Foreground",
        "Fill with Background", "Content-Aware Fill", "Select All", "Deselect", "Inverse Selection",
        "Select Subject", "Last Filter", "Curves", "Levels", "Hue/Saturation", "Invert Pixels / Mask",
        "Canvas Size", "Image Size", "Transform Layer / Selection", "Duplicate / Layer via Copy",
        "Toggle Clipping Mask", "Group Layers", "Ungroup Layers", "New Blank Layer", "Move Layer Up",
        "Move Layer Down", "Merge Layers", "Show Grid", "Show Guides", "Show Rulers", "Snap", "Lock Guides",
    };
    QStringList ids;
    for (const ShortcutDefinition &definition : ShortcutDefinition::all()) {
        if (definition.section == ShortcutDefinition::menusSection())
            ids << definition.title;
    }
    QCOMPARE(ids, expected);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(ShortcutDefinition::all().at(size_t(i)).section, ShortcutDefinition::menusSection());
}

// Overrides stored by an earlier version load onto the commands they named, and are written back
// byte for byte.
void tst_MenuCommand::storedOverridesStillLoad()
{
    // Ids are in alphabetical order and there is no white space, which is the form save() writes;
    // the byte comparison at the end relies on it. The modifier mask adds 1 for Ctrl, 2 for Alt, 4
    // for Meta and 8 for Shift, so 11 is Ctrl+Alt+Shift.
    const QByteArray stored =
        "{\"Canvas & Layers:Toggle Fullscreen: the canvas alone on black (Esc also leaves)\":{\"key\":\"k\","
        "\"modifiers\":0},\"Menus:Fill with Foreground\":{\"key\":\"b\",\"modifiers\":11},"
        "\"Menus:Undo\":{\"key\":\"y\",\"modifiers\":1}}";
    QSettings().setValue(QLatin1String(ShortcutSettings::settingsKey), stored);
    ShortcutSettings &settings = ShortcutSettings::shared();
    settings.reload();
    QCOMPARE(settings.overrides().size(), 3);

    const auto inForce = [&settings](const char *id) {
        return settings.chord(MenuCommand::find(QLatin1String(id))->shortcut());
    };
    QCOMPARE(inForce("fillForeground"), ShortcutChord(QStringLiteral("b"), 11));
    QCOMPARE(inForce("undo"), ShortcutChord(QStringLiteral("y"), 1));
    QCOMPARE(inForce("toggleFullscreen"), ShortcutChord(QStringLiteral("k"), 0));
    // Redo has no stored override, so it keeps its default, Ctrl+Shift+Z: 1 + 8 = 9.
    QCOMPARE(inForce("redo"), ShortcutChord(QStringLiteral("z"), 9));
    // Found through the default key too.
    QCOMPARE(settings.menu(QKeySequence(Qt::AltModifier | Qt::Key_Backspace)),
             QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::Key_B));

    // Clears the old bytes first, so that the comparison below can succeed only on what save() has
    // written.
    QSettings().remove(QLatin1String(ShortcutSettings::settingsKey));
    QVERIFY(settings.save(settings.overrides()));
    QCOMPARE(QSettings().value(QLatin1String(ShortcutSettings::settingsKey)).toByteArray(), stored);
}

// The state rules are functions of the session and the window's facts, callable without widgets.
void tst_MenuCommand::rulesReadTheSession()
{
    EditorSession session;
    // The active layer and the document flag are read at the moment of the call. A context made
    // before createDocument() would still say there is no document, so each check builds a fresh
    // one.
    const auto context = [&session](bool canStart, bool textFocus) {
        return MenuCommand::Context{.session = session,
                                    .activeLayer = session.activeLayer(),
                                    .document = session.document.has_value(),
                                    .canStart = canStart,
                                    .canWrite = canStart,
                                    .canClose = canStart,
                                    .fieldFocused = textFocus,
                                    .textFocus = textFocus};
    };
    const MenuCommand &save = *MenuCommand::find(QStringLiteral("save"));
    const MenuCommand &undo = *MenuCommand::find(QStringLiteral("undo"));
    const MenuCommand &remove = *MenuCommand::find(QStringLiteral("deleteLayer"));
    QVERIFY(!save.enabled(context(true, false)));
    QVERIFY(!undo.enabled(context(true, false)));
    // With the focus in a text field, Undo is available even though there is no document and no
    // history.
    QVERIFY(undo.enabled(context(true, true)));
    QVERIFY(!remove.enabled(context(true, false)));

    session.createDocument(40, 30, true, 72, QColor(Qt::white));
    QVERIFY(save.enabled(context(true, false)));
    QVERIFY(!save.enabled(context(false, false)));
    QVERIFY(remove.enabled(context(true, false)));
    QCOMPARE(remove.text(context(true, false)), QStringLiteral("Delete Layer"));
    session.addBlankLayer();
    // The label names the newest history entry, here the added layer. With text focus it falls
    // back to plain "Undo", since the history entry is not what would be undone.
    QCOMPARE(undo.text(context(true, false)),
             QStringLiteral("Undo %1").arg(session.history.undoEntries().back().title));
    QCOMPARE(undo.text(context(true, true)), QStringLiteral("Undo"));
}

QTEST_MAIN(tst_MenuCommand)
#include "tst_MenuCommand.moc"

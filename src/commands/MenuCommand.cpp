/*
 * Defines the application's menu commands as one table and answers questions about a row in a
 * given Context: whether it is enabled, whether an edit in progress must be settled before it
 * runs, and whether such an edit is what keeps it off. The table is built on first use and stays
 * constant; lookups by id point into it. Rows carry their rules and changing titles as functions
 * of the Context, so state is read when asked for and not stored in the row. A last pass over the
 * table marks the rows that change layers, which the settling questions depend on.
 */
#include "commands/MenuCommand.h"

#include "session/EditorSession.h"
#include "document/LayerEffectKind.h"
#include "document/AdjustmentKind.h"

#include <QHash>

namespace {

using Menu = MenuCommand::Menu;
using Kind = MenuCommand::Kind;
using Context = MenuCommand::Context;

// Short names for the modifier flags, which the rows combine with | in their chords; 0 is a bare
// key, as for Toggle Fullscreen.
constexpr int ctrl = ShortcutChord::ctrl;
constexpr int alt = ShortcutChord::alt;
constexpr int meta = ShortcutChord::meta;
constexpr int shift = ShortcutChord::shift;
constexpr char16_t backspace = ShortcutChord::backspaceKey;

// The titles hold characters beyond ASCII, such as "…" and "°", so the bytes are read as UTF-8.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// A text shown as it is: "&" is no mnemonic marker.
QString literal(QString text)
{
    // "A & B" becomes "A && B", which a Qt menu shows with a single ampersand.
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Appends the single character "…", the same one the handwritten titles use, not three dots.
QString ellipsis(const QString &text)
{
    return text + QChar(0x2026);
}

// The menus whose every item changes layers.
bool holdsLayerCommands(Menu menu)
{
    return menu == Menu::image || menu == Menu::filter || menu == Menu::layer;
}

// Rules shared by several items.

bool canStart(const Context &c)
{
    // Named functions can serve several rows, and a row's rule can be compared with them by
    // address, as keptOffByEdit does with canWrite.
    return c.canStart;
}

bool documentAndCanStart(const Context &c)
{
    return c.document && c.canStart;
}

// Save and the exports land the edits in progress first and refuse while a sheet previews the
// document, so that the file never differs from the canvas.
bool canWrite(const Context &c)
{
    // Rows for writing must use this very function as their rule: keptOffByEdit recognises them by
    // it, and a lambda with the same body would not compare equal.
    return c.document && c.canWrite;
}

bool canClose(const Context &c)
{
    return c.canClose;
}

bool hasDocument(const Context &c)
{
    return c.document;
}

bool canEditLayers(const Context &c)
{
    return c.session.canEditLayers();
}

// A filter may open now: the Vignette on its relaxed layer test, every other kind as a colour
// filter.
bool canOpenColorFilter(const Context &c)
{
    // An open Hue/Saturation edit keeps the other filters from opening on top of it.
    return c.session.canAdjustColors() && !c.session.hueSaturationEdit;
}

bool canOpenVignette(const Context &c)
{
    return c.session.canVignette() && !c.session.hueSaturationEdit;
}

bool canOpenHueSaturation(const Context &c)
{
    // Leaves out the test for an open Hue/Saturation edit that the two rules above make, so that
    // edit does not by itself turn its own item off.
    return c.session.canAdjustColors();
}

MenuCommand::Rule canOpenFilter(FilterKind kind)
{
    // Returns a plain function, not a lambda holding the kind: a rule is a function pointer and
    // can capture nothing, so the choice by kind is made while the table is built.
    return kind == FilterKind::vignette ? canOpenVignette : canOpenColorFilter;
}

// The kinds whose sheet and renderer are both built; the others' items stay greyed.
bool filterBuilt(FilterKind kind)
{
    // A kind without a case here falls to the default: its row stays in the table with built
    // false, isEnabled refuses it and unbuiltIds lists it. Adding a kind's case is what turns its
    // item on.
    switch (kind) {
    case FilterKind::gaussianBlur:
    case FilterKind::motionBlur:
    case FilterKind::addNoise:
    case FilterKind::lensCorrection:
    case FilterKind::curves:
    case FilterKind::exposure:
    case FilterKind::gradientMap:
    case FilterKind::grain:
    case FilterKind::blackWhite:
    case FilterKind::colorBalance:
    case FilterKind::vignette:
    case FilterKind::bloomGlow:
    case FilterKind::tonalContrast:
    case FilterKind::dither:
    case FilterKind::scanlines:
    case FilterKind::removeBackground:
    case FilterKind::cameraRaw:
        return true;
    default:
        return false;
    }
}

bool canEditActiveLayer(const Context &c)
{
    // Also vouches that activeLayer is not null, which Move Out of Folder relies on before it
    // reads the parent.
    return c.session.canEditLayers() && c.activeLayer;
}

bool canTransform(const Context &c)
{
    return c.session.canTransform();
}

bool selectionEditable(const Context &c)
{
    // Needs an existing selection as well as leave to edit it, so Deselect and Inverse are off
    // when there is nothing selected.
    return c.session.selection() && c.session.canEditSelection();
}

bool selectionModifiable(const Context &c)
{
    return c.session.canModifySelection();
}

bool activeLayerHasPixels(const Context &c)
{
    // The tests run left to right, so the layer is known to exist before its image and group flag
    // are read.
    return c.activeLayer && c.activeLayer->image && !c.activeLayer->isGroup && c.session.canEditSelection();
}

bool activeLayerHasMask(const Context &c)
{
    return c.activeLayer && c.activeLayer->mask && c.session.canEditSelection();
}

// The fill keys edit a focused text field, else the selected pixels.
bool fieldOrPixels(const Context &c)
{
    return c.fieldFocused || c.session.canEditPixels();
}

// No import while one runs, the busy indicator shows or the new-document sheet is up.
bool canImport(const Context &c)
{
    const EditorSession &session = c.session;
    // An open levels edit blocks the import too. The document is not asked about, so having none
    // does not turn the item off.
    return !session.levels && !session.showsBusyIndicator && !session.isImporting && !session.showsNewDocument;
}

bool fieldOrDocument(const Context &c)
{
    return c.fieldFocused || c.document;
}

// Undo also cancels a pending gradient drag, inside its bracket. While a sheet or panel previews
// the document neither item acts, not even on one of its fields: the field would go back while
// its slider and the preview stayed.
bool undoable(const Context &c)
{
    const EditorSession &session = c.session;
    // Comes before the text focus test below on purpose: a preview turns undo off even while one
    // of its fields has the focus.
    if (session.showsPreviewSheet())
        return false;
    // At depth 0 no history bracket is open. Inside a bracket the recorded entries do not count,
    // and a pending gradient drag is what can still make undo available.
    const bool closed = session.history.depth() == 0;
    return c.textFocus
        || (session.canUseHistory()
            && ((closed && !session.history.undoEntries().empty()) || session.gradientEdit.has_value()));
}

bool redoable(const Context &c)
{
    const EditorSession &session = c.session;
    if (session.showsPreviewSheet())
        return false;
    // Unlike undo, redo has no exception for a gradient drag: outside a text it needs a closed
    // history and at least one entry to redo.
    return c.textFocus
        || (session.canUseHistory() && session.history.depth() == 0 && !session.history.redoEntries().empty());
}

// With text focus the items act on the text and name no document step.
QString undoTitle(const Context &c)
{
    if (c.textFocus || !undoable(c))
        return s("Undo");
    const auto &entries = c.session.history.undoEntries();
    // The list can be empty here, because a pending gradient drag alone makes undo available;
    // back() on an empty list would be undefined. Step titles are escaped so that an "&" in one is
    // shown.
    return s("Undo %1").arg(entries.empty() ? QString() : literal(entries.back().title));
}

QString redoTitle(const Context &c)
{
    if (c.textFocus || !redoable(c))
        return s("Redo");
    // No check for an empty list is needed: without text focus, redoable has just confirmed that
    // there is an entry.
    return s("Redo %1").arg(literal(c.session.history.redoEntries().back().title));
}

QString deleteTitle(const Context &c)
{
    const EditorSession &session = c.session;
    // The most specific target names the item: a selected effect comes before a selected mask, and
    // a mask before the number of selected layers. With an effect selected and three layers
    // selected, the title names the effect.
    if (session.effectSelection)
        return s("Delete ") + rawValue(session.effectSelection->kind);
    if (session.isMaskSelected && c.activeLayer && c.activeLayer->mask)
        return s("Delete Layer Mask");
    if (session.selectedLayerIDs.size() > 1)
        return s("Delete Layers");
    return s("Delete Layer");
}

// Lists the rows menu by menu. Designated initialisers must follow the order in which the fields
// are declared, and a field left out keeps its default; without an enabled rule, isEnabled has no
// condition of the row's own to ask. sheetOrder is independent of the position here: New Canvas
// comes first in the table with 3, while Undo has 1.
std::vector<MenuCommand> build()
{
    std::vector<MenuCommand> rows;
    // A saving of reallocations, not a limit. Pointers to the rows are taken only after the
    // finished vector has been stored.
    rows.reserve(128);
    const auto add = [&rows](MenuCommand row) { rows.push_back(std::move(row)); };

    // File.
    add({.id = s("newCanvas"), .title = s("New Canvas…"), .menu = Menu::file, .chord = {s("n"), ctrl},
         .shortcutTitle = s("New Canvas"), .sheetOrder = 3, .enabled = canStart});
    add({.id = s("openProject"), .title = s("Open Project…"), .menu = Menu::file, .chord = {s("o"), ctrl},
         .shortcutTitle = s("Open Project"), .sheetOrder = 4, .enabled = canStart});
    // No row names this submenu as its parent, unlike Show, Snap To and New Adjustment Layer,
    // whose items are part of the table.
    add({.id = s("openRecent"), .title = s("Open Recent"), .menu = Menu::file, .kind = Kind::submenu,
         .enabled = canStart});
    add({.id = s("importImages"), .title = s("Import Images…"), .menu = Menu::file, .enabled = canImport});
    // The five rows from here to Export As share canWrite, and with it the explanation
    // keptOffByEdit can give when an unsettled edit blocks writing.
    add({.id = s("save"), .title = s("Save"), .menu = Menu::file, .group = 1, .chord = {s("s"), ctrl},
         .shortcutTitle = s("Save"), .sheetOrder = 5, .enabled = canWrite});
    add({.id = s("saveAs"), .title = s("Save As…"), .menu = Menu::file, .group = 1, .chord = {s("s"), ctrl | shift},
         .shortcutTitle = s("Save As"), .sheetOrder = 6, .enabled = canWrite});
    add({.id = s("exportPNG"), .title = s("Export PNG…"), .menu = Menu::file, .group = 2,
         .chord = {s("e"), ctrl | shift}, .shortcutTitle = s("Export PNG"), .sheetOrder = 7,
         .enabled = canWrite});
    add({.id = s("exportJPEG"), .title = s("Export JPEG…"), .menu = Menu::file, .group = 2,
         .chord = {s("s"), ctrl | alt | shift}, .shortcutTitle = s("Export JPEG"), .sheetOrder = 8,
         .enabled = canWrite});
    add({.id = s("exportAs"), .title = s("Export As…"), .menu = Menu::file, .group = 2,
         .chord = {s("w"), ctrl | alt | shift}, .shortcutTitle = s("Export As"), .sheetOrder = 9,
         .enabled = canWrite});
    add({.id = s("closeProject"), .title = s("Close Project"), .menu = Menu::file, .group = 3,
         .chord = {s("w"), ctrl}, .shortcutTitle = s("Close Project"), .sheetOrder = 10, .enabled = canClose});

    // Edit.
    add({.id = s("undo"), .title = s("Undo"), .menu = Menu::edit, .chord = {s("z"), ctrl},
         .shortcutTitle = s("Undo"), .sheetOrder = 1, .enabled = undoable, .text = undoTitle});
    // A row with a text rule has two titles: the fixed one given here and the one worked out from
    // the Context, which can name the step to be redone.
    add({.id = s("redo"), .title = s("Redo"), .menu = Menu::edit, .chord = {s("z"), ctrl | shift},
         .shortcutTitle = s("Redo"), .sheetOrder = 2, .enabled = redoable, .text = redoTitle});
    // Cut and Copy act on a focused text field; Paste also pastes layers copied in a tab.
    add({.id = s("cut"), .title = s("Cut"), .menu = Menu::edit, .group = 1, .chord = {s("x"), ctrl},
         .shortcutTitle = s("Cut"), .sheetOrder = 17,
         .enabled = [](const Context &c) {
             // Outside a text field, Cut needs a selection on top of copyable pixels; Copy below
             // does without one and can also take a whole layer.
             return c.fieldFocused || (c.session.selection() && c.session.canCopyPixels());
         }});
    add({.id = s("copy"), .title = s("Copy"), .menu = Menu::edit, .group = 1, .chord = {s("c"), ctrl},
         .shortcutTitle = s("Copy"), .sheetOrder = 18,
         .enabled = [](const Context &c) {
             return c.fieldFocused || c.session.canCopyPixels() || c.session.canCopyLayer();
         }});
    add({.id = s("copyMerged"), .title = s("Copy Merged"), .menu = Menu::edit, .group = 1,
         .chord = {s("c"), ctrl | shift}, .shortcutTitle = s("Copy Merged"), .sheetOrder = 19,
         .enabled = [](const Context &c) { return c.session.canCopyMerged(); }});
    // The rule asks for a focused field or a document and does not look at what the clipboard
    // holds.
    add({.id = s("paste"), .title = s("Paste"), .menu = Menu::edit, .group = 1, .chord = {s("v"), ctrl},
         .shortcutTitle = s("Paste"), .sheetOrder = 20, .enabled = fieldOrDocument});
    // Has no rule and does not count as changing layers, so neither a missing document nor an
    // unsettled edit turns it off.
    add({.id = s("keyboardShortcuts"), .title = s("Keyboard Shortcuts…"), .menu = Menu::edit, .group = 2});
    add({.id = s("fillForeground"), .title = s("Fill with Foreground Color"), .menu = Menu::edit, .group = 2,
         .chord = {backspace, alt}, .shortcutTitle = s("Fill with Foreground"), .sheetOrder = 21,
         .enabled = fieldOrPixels});
    add({.id = s("fillBackground"), .title = s("Fill with Background Color"), .menu = Menu::edit, .group = 2,
         .chord = {backspace, ctrl}, .shortcutTitle = s("Fill with Background"), .sheetOrder = 22,
         .enabled = fieldOrPixels});
    // Unlike the two fills above, a focused text field does not turn this on; it needs a selection
    // and editable pixels.
    add({.id = s("clearSelectionPixels"), .title = s("Clear Selection Pixels"), .menu = Menu::edit, .group = 2,
         .enabled = [](const Context &c) { return c.session.selection() && c.session.canEditPixels(); }});
    add({.id = s("contentAwareFill"), .title = s("Content-Aware Fill…"), .menu = Menu::edit, .group = 2,
         .chord = {backspace, shift}, .shortcutTitle = s("Content-Aware Fill"), .sheetOrder = 23,
         .enabled = [](const Context &c) { return c.session.canContentAwareFill(); }});

    // View.
    add({.id = s("searchCommands"), .title = s("Search Commands…"), .menu = Menu::view, .chord = {s("f"), ctrl},
         .shortcutTitle = s("Search Commands"), .sheetOrder = 12});
    // F belongs to the canvas too: its row is the first of "Canvas & Layers".
    add({.id = s("toggleFullscreen"), .title = s("Toggle Fullscreen"), .menu = Menu::view, .kind = Kind::checkable,
         .chord = {s("f"), 0}, .shortcutTitle = s("Toggle Fullscreen: the canvas alone on black (Esc also leaves)"),
         .canvasShortcut = true,
         .enabled = [](const Context &c) { return c.session.canToggleCanvasOnly() && c.canvasOnlyAvailable; },
         .checked = [](const Context &c) { return c.session.canvasOnly; }});
    add({.id = s("fit"), .title = s("Fit Canvas"), .menu = Menu::view, .group = 1, .chord = {s("0"), ctrl},
         .shortcutTitle = s("Fit Canvas"), .sheetOrder = 11, .enabled = hasDocument});
    add({.id = s("actualPixels"), .title = s("Actual Pixels"), .menu = Menu::view, .group = 1,
         .chord = {s("1"), ctrl}, .shortcutTitle = s("Actual Pixels"), .sheetOrder = 13, .enabled = hasDocument});
    add({.id = s("zoomIn"), .title = s("Zoom In"), .menu = Menu::view, .group = 1, .chord = {s("="), ctrl},
         .shortcutTitle = s("Zoom In"), .sheetOrder = 14, .enabled = hasDocument});
    add({.id = s("zoomOut"), .title = s("Zoom Out"), .menu = Menu::view, .group = 1, .chord = {s("-"), ctrl},
         .shortcutTitle = s("Zoom Out"), .sheetOrder = 15, .enabled = hasDocument});
    // The tick comes from the Context here, while the other view options read theirs from the
    // session. With no enabled rule the option can be switched without a document.
    add({.id = s("navigator"), .title = s("Navigator (300% and above)"), .menu = Menu::view, .group = 1,
         .kind = Kind::checkable, .checked = [](const Context &c) { return c.navigatorShown; }});
    add({.id = s("pixelGrid"), .title = s("Pixel Grid (800% and above)"), .menu = Menu::view, .group = 1,
         .kind = Kind::checkable, .checked = [](const Context &c) { return c.session.showsPixelGrid; }});
    // Available with the Move tool alone, but the tick does not depend on the tool: it goes on
    // showing the setting while the item is greyed.
    add({.id = s("transformControls"), .title = s("Show Transform Controls"), .menu = Menu::view, .group = 1,
         .kind = Kind::checkable, .chord = {s("h"), ctrl}, .shortcutTitle = s("Show Transform Controls"),
         .sheetOrder = 16,
         .enabled = [](const Context &c) { return c.document && c.session.tool == NavigationTool::move; },
         .checked = [](const Context &c) { return c.session.showsTransformControls; }});
    // A submenu row without an id, so find cannot return it. Its items refer to it by title, so
    // "Show" has to be spelled the same in their submenu field.
    add({.title = s("Show"), .menu = Menu::view, .group = 2, .kind = Kind::submenu});
    // Two rows are titled "Grid", here and under Snap To; the ids tell them apart, and the
    // shortcut title is spelled out as "Show Grid" because it stands without its menu.
    add({.id = s("showGrid"), .title = s("Grid"), .menu = Menu::view, .submenu = s("Show"), .kind = Kind::checkable,
         .chord = {s("'"), ctrl}, .shortcutTitle = s("Show Grid"), .sheetOrder = 44, .enabled = hasDocument,
         .checked = [](const Context &c) { return c.session.showsGrid; }});
    add({.id = s("showGuides"), .title = s("Guides"), .menu = Menu::view, .submenu = s("Show"),
         .kind = Kind::checkable, .chord = {s(";"), ctrl}, .shortcutTitle = s("Show Guides"), .sheetOrder = 45,
         .enabled = hasDocument, .checked = [](const Context &c) { return c.session.showsGuides; }});
    add({.id = s("gridSettings"), .title = s("Grid Settings…"), .menu = Menu::view, .group = 2,
         .enabled = hasDocument});
    add({.id = s("showRulers"), .title = s("Rulers"), .menu = Menu::view, .group = 2, .kind = Kind::checkable,
         .chord = {s("r"), ctrl}, .shortcutTitle = s("Show Rulers"), .sheetOrder = 46, .enabled = hasDocument,
         .checked = [](const Context &c) { return c.session.showsRulers; }});
    add({.id = s("snapEnabled"), .title = s("Snap"), .menu = Menu::view, .group = 3, .kind = Kind::checkable,
         .chord = {s(";"), ctrl | shift}, .shortcutTitle = s("Snap"), .sheetOrder = 47, .enabled = hasDocument,
         .checked = [](const Context &c) { return c.session.snapEnabled; }});
    add({.title = s("Snap To"), .menu = Menu::view, .group = 3, .kind = Kind::submenu});
    // The Snap To choices ask for a document but not for Snap to be on, so they can be set
    // beforehand.
    add({.id = s("snapToGuides"), .title = s("Guides"), .menu = Menu::view, .submenu = s("Snap To"),
         .kind = Kind::checkable, .enabled = hasDocument,
         .checked = [](const Context &c) { return c.session.snapToGuides; }});
    add({.id = s("snapToGrid"), .title = s("Grid"), .menu = Menu::view, .submenu = s("Snap To"),
         .kind = Kind::checkable, .enabled = hasDocument,
         .checked = [](const Context &c) { return c.session.snapToGrid; }});
    add({.id = s("snapToLayers"), .title = s("Layers"), .menu = Menu::view, .submenu = s("Snap To"),
         .kind = Kind::checkable, .enabled = hasDocument,
         .checked = [](const Context &c) { return c.session.snapToLayers; }});
    add({.id = s("snapToDocumentBounds"), .title = s("Document Bounds"), .menu = Menu::view,
         .submenu = s("Snap To"), .kind = Kind::checkable, .enabled = hasDocument,
         .checked = [](const Context &c) { return c.session.snapToDocumentBounds; }});
    add({.id = s("lockGuides"), .title = s("Lock Guides"), .menu = Menu::view, .group = 4, .kind = Kind::checkable,
         .chord = {s(";"), ctrl | alt}, .shortcutTitle = s("Lock Guides"), .sheetOrder = 48, .enabled = hasDocument,
         .checked = [](const Context &c) { return c.session.locksGuides; }});
    // Two conditions from the session must hold together: that guides can be cleared and that they
    // can be edited now.
    add({.id = s("clearGuides"), .title = s("Clear Guides"), .menu = Menu::view, .group = 4,
         .enabled = [](const Context &c) { return c.session.canClearGuides() && c.session.canEditGuides(); }});

    // Select.
    add({.id = s("selectAll"), .title = s("All"), .menu = Menu::select, .chord = {s("a"), ctrl},
         .shortcutTitle = s("Select All"), .sheetOrder = 24});
    add({.id = s("deselect"), .title = s("Deselect"), .menu = Menu::select, .chord = {s("d"), ctrl},
         .shortcutTitle = s("Deselect"), .sheetOrder = 25, .enabled = selectionEditable});
    add({.id = s("inverse"), .title = s("Inverse"), .menu = Menu::select, .chord = {s("i"), ctrl | shift},
         .shortcutTitle = s("Inverse Selection"), .sheetOrder = 26, .enabled = selectionEditable});
    add({.id = s("layerPixels"), .title = s("Layer's Pixels"), .menu = Menu::select,
         .enabled = activeLayerHasPixels});
    add({.id = s("subject"), .title = s("Subject"), .menu = Menu::select, .chord = {s("a"), ctrl | alt},
         .shortcutTitle = s("Select Subject"), .sheetOrder = 27,
         .enabled = [](const Context &c) { return c.session.canSelectSubject(); }});
    add({.id = s("colorRange"), .title = s("Color Range…"), .menu = Menu::select,
         .enabled = [](const Context &c) { return c.session.canSelectColorRange(); }});
    add({.id = s("maskBlackAreas"), .title = s("Mask's Black Areas"), .menu = Menu::select,
         .enabled = activeLayerHasMask});
    // Expand, Contract and Feather ask the session's canModifySelection, a separate test from the
    // selectionEditable used by Deselect and Inverse.
    add({.id = s("expandSelection"), .title = s("Expand…"), .menu = Menu::select, .group = 1,
         .enabled = selectionModifiable});
    add({.id = s("contractSelection"), .title = s("Contract…"), .menu = Menu::select, .group = 1,
         .enabled = selectionModifiable});
    add({.id = s("featherSelection"), .title = s("Feather…"), .menu = Menu::select, .group = 1,
         .enabled = selectionModifiable});

    // Image.
    add({.id = s("curves"), .title = s("Curves…"), .menu = Menu::image, .chord = {s("m"), ctrl},
         .shortcutTitle = s("Curves"), .sheetOrder = 29, .built = filterBuilt(FilterKind::curves),
         .enabled = canOpenColorFilter});
    add({.id = s("levels"), .title = s("Levels…"), .menu = Menu::image, .chord = {s("l"), ctrl},
         .shortcutTitle = s("Levels"), .sheetOrder = 30, .enabled = canOpenColorFilter});
    add({.id = s("hueSaturation"), .title = s("Hue/Saturation…"), .menu = Menu::image, .chord = {s("u"), ctrl},
         .shortcutTitle = s("Hue/Saturation"), .sheetOrder = 31, .enabled = canOpenHueSaturation});
    // These kinds are listed by hand in menu order. The Filter loop further down skips image
    // adjustments, so a new kind of that sort has to be added here or it appears in neither menu.
    for (const FilterKind kind : {FilterKind::blackWhite, FilterKind::colorBalance, FilterKind::exposure,
                                  FilterKind::gradientMap, FilterKind::grain}) {
        // The id is derived from the kind's name, and literal runs before the ellipsis is added so
        // that an "&" in the name is shown.
        add({.id = MenuCommand::filterId(kind), .title = ellipsis(literal(rawValue(kind))), .menu = Menu::image,
             .built = filterBuilt(kind), .enabled = canOpenFilter(kind)});
    }
    add({.id = s("invert"), .title = s("Invert"), .menu = Menu::image, .chord = {s("i"), ctrl},
         .shortcutTitle = s("Invert Pixels / Mask"), .sheetOrder = 32,
         .enabled = [](const Context &c) { return c.session.canInvert(); },
         .text = [](const Context &c) { return c.session.isMaskSelected ? s("Invert Mask") : s("Invert"); }});
    // Canvas Size, Image Size and Trim need both a document and canStart, whereas the rotations
    // and flips after them go by canEditLayers alone.
    add({.id = s("canvasSize"), .title = s("Canvas Size…"), .menu = Menu::image, .group = 1,
         .chord = {s("c"), ctrl | alt}, .shortcutTitle = s("Canvas Size"), .sheetOrder = 33,
         .enabled = documentAndCanStart});
    add({.id = s("imageSize"), .title = s("Image Size…"), .menu = Menu::image, .group = 1,
         .chord = {s("i"), ctrl | alt}, .shortcutTitle = s("Image Size"), .sheetOrder = 34,
         .enabled = documentAndCanStart});
    add({.id = s("trim"), .title = s("Trim…"), .menu = Menu::image, .group = 1, .enabled = documentAndCanStart});
    add({.id = s("rotateCanvasClockwise"), .title = s("Rotate Canvas 90° Clockwise"), .menu = Menu::image,
         .group = 2, .enabled = canEditLayers});
    add({.id = s("rotateCanvasCounterclockwise"), .title = s("Rotate Canvas 90° Counterclockwise"),
         .menu = Menu::image, .group = 2, .enabled = canEditLayers});
    add({.id = s("flipCanvasHorizontal"), .title = s("Flip Canvas Horizontal"), .menu = Menu::image, .group = 2,
         .enabled = canEditLayers});
    add({.id = s("flipCanvasVertical"), .title = s("Flip Canvas Vertical"), .menu = Menu::image, .group = 2,
         .enabled = canEditLayers});

    // Filter: every filter but Content-Aware Fill (in Edit) and the image adjustments (in Image).
    add({.id = s("lastFilter"), .title = s("Last Filter"), .menu = Menu::filter, .chord = {s("f"), ctrl | meta},
         .shortcutTitle = s("Last Filter"), .sheetOrder = 28,
         .enabled = [](const Context &c) { return c.session.canRepeatLastFilter(); },
         .text = [](const Context &c) {
             // lastFilter is optional, so it is tested before it is read. The whole text passes
             // through literal, as the filter's name may hold an "&".
             return c.session.lastFilter ? literal(s("Last Filter: ") + rawValue(*c.session.lastFilter))
                                         : s("Last Filter");
         }});
    for (const FilterKind kind : allFilterKinds) {
        // Leaves out kinds that have their row elsewhere, so that no filter id is entered in the
        // table twice.
        if (kind == FilterKind::contentAwareFill || isImageAdjustment(kind))
            continue;
        add({.id = MenuCommand::filterId(kind), .title = ellipsis(rawValue(kind)), .menu = Menu::filter,
             .group = 1, .built = filterBuilt(kind),
             .enabled = canOpenFilter(kind)});
    }

    // Layer.
    add({.id = s("newAdjustmentLayer"), .title = s("New Adjustment Layer"), .menu = Menu::layer,
         .kind = Kind::submenu, .enabled = canEditLayers});
    for (const AdjustmentKind kind : allAdjustmentKinds) {
        // Escaped once here and used in both forms of the title. Only an adjustment with something
        // to edit gets the ellipsis.
        const QString title = literal(rawValue(kind));
        // The canEditLayers rule sits on the submenu row above. For these rows themselves
        // isEnabled checks just the built flag and whether an unsettled edit is held.
        add({.id = MenuCommand::adjustmentId(kind), .title = isEditable(kind) ? ellipsis(title) : title,
             .menu = Menu::layer, .submenu = s("New Adjustment Layer")});
    }
    add({.id = s("editAdjustment"), .title = s("Edit Adjustment…"), .menu = Menu::layer,
         .enabled = [](const Context &c) {
             // Each test guards the next: the layer has to exist before its adjustment is looked
             // at, and the adjustment before its kind. An adjustment with nothing to edit leaves
             // the item off.
             return c.session.canEditLayers() && c.activeLayer && c.activeLayer->adjustment
                 && isEditable(c.activeLayer->adjustment->kind);
         }});
    add({.id = s("transformLayer"), .title = s("Transform Layer"), .menu = Menu::layer, .group = 1,
         .chord = {s("t"), ctrl}, .shortcutTitle = s("Transform Layer / Selection"), .sheetOrder = 35,
         .enabled = [](const Context &c) { return c.session.canTransformSelection() || canTransform(c); },
         .text = [](const Context &c) {
             // Checks the selection first, so when both the selection and the layer could be
             // transformed the title names the selection.
             return c.session.canTransformSelection() ? s("Transform Selection") : s("Transform Layer");
         }});
    add({.id = s("layerViaCopy"), .title = s("Duplicate Layer"), .menu = Menu::layer, .group = 1,
         .chord = {s("j"), ctrl}, .shortcutTitle = s("Duplicate / Layer via Copy"), .sheetOrder = 36,
         .enabled =
             [](const Context &c) {
                 // Either there are pixels to copy, or there is no selection and the active layer
                 // can be duplicated whole. A selection without copyable pixels leaves the item
                 // off instead of falling back to the whole layer.
                 return c.session.canCopyPixels()
                     || (!c.session.selection() && c.session.canEditLayers() && c.activeLayer);
             },
         .text =
             [](const Context &c) {
                 return c.session.selection() ? s("Layer via Copy") : s("Duplicate Layer");
             }});
    add({.id = s("clippingMask"), .title = s("Create Clipping Mask"), .menu = Menu::layer, .group = 2,
         .chord = {s("g"), ctrl | alt}, .shortcutTitle = s("Toggle Clipping Mask"), .sheetOrder = 37,
         .enabled =
             [](const Context &c) {
                 // The active id is optional and is tested before it is dereferenced for the
                 // session's check.
                 return c.session.activeLayerID && c.session.canToggleClippingMask(*c.session.activeLayerID);
             },
         .text =
             [](const Context &c) {
                 // A layer that already has a mask source is clipped, so the same command then
                 // reads as the way to release it.
                 return c.activeLayer && c.activeLayer->maskSourceID ? s("Release Clipping Mask")
                                                                     : s("Create Clipping Mask");
             }});
    add({.id = s("groupLayers"), .title = s("Group Selected Layers"), .menu = Menu::layer, .group = 3,
         .chord = {s("g"), ctrl}, .shortcutTitle = s("Group Layers"), .sheetOrder = 38, .enabled = canEditLayers});
    add({.id = s("ungroupLayers"), .title = s("Ungroup Layers"), .menu = Menu::layer, .group = 3,
         .chord = {s("g"), ctrl | shift}, .shortcutTitle = s("Ungroup Layers"), .sheetOrder = 39,
         .enabled = [](const Context &c) { return c.session.canUngroupLayers(); }});
    // canEditActiveLayer has to come first: it ensures that there is a layer whose parent can be
    // read. A layer at the top level has no parent and leaves the item off.
    add({.id = s("moveOutOfFolder"), .title = s("Move Out of Folder"), .menu = Menu::layer, .group = 3,
         .enabled = [](const Context &c) { return canEditActiveLayer(c) && c.activeLayer->parentID.has_value(); }});
    add({.id = s("newBlankLayer"), .title = s("New Blank Layer"), .menu = Menu::layer, .group = 3,
         .chord = {s("n"), ctrl | shift}, .shortcutTitle = s("New Blank Layer"), .sheetOrder = 40,
         .enabled = canEditLayers});
    add({.id = s("renameLayer"), .title = s("Rename Layer…"), .menu = Menu::layer, .group = 3,
         .enabled = canEditActiveLayer});
    add({.id = s("layerVisibility"), .title = s("Hide Layer"), .menu = Menu::layer, .group = 3,
         .enabled = canEditActiveLayer, .text = [](const Context &c) {
             // The title names what running the command will do, so a hidden layer shows "Show
             // Layer". Without an active layer it falls back to "Hide Layer".
             return c.activeLayer && !c.activeLayer->isVisible ? s("Show Layer") : s("Hide Layer");
         }});
    // The sign is the direction asked of the session, +1 for up and -1 for down, and must agree
    // with the title.
    add({.id = s("moveLayerUp"), .title = s("Move Layer Up"), .menu = Menu::layer, .group = 4,
         .chord = {s("]"), ctrl}, .shortcutTitle = s("Move Layer Up"), .sheetOrder = 41,
         .enabled = [](const Context &c) { return c.session.canMoveActiveLayer(+1); }});
    add({.id = s("moveLayerDown"), .title = s("Move Layer Down"), .menu = Menu::layer, .group = 4,
         .chord = {s("["), ctrl}, .shortcutTitle = s("Move Layer Down"), .sheetOrder = 42,
         .enabled = [](const Context &c) { return c.session.canMoveActiveLayer(-1); }});
    // The fixed title is "Merge Down"; the one shown for a Context comes from the session and is
    // escaped because it is not a constant of this table.
    add({.id = s("mergeLayers"), .title = s("Merge Down"), .menu = Menu::layer, .group = 4,
         .chord = {s("e"), ctrl}, .shortcutTitle = s("Merge Layers"), .sheetOrder = 43,
         .enabled = [](const Context &c) { return c.session.canMergeLayers(); },
         .text = [](const Context &c) { return literal(c.session.mergeTitle()); }});
    add({.id = s("flipHorizontal"), .title = s("Flip Layer Horizontal"), .menu = Menu::layer, .group = 5,
         .enabled = canTransform});
    add({.id = s("flipVertical"), .title = s("Flip Layer Vertical"), .menu = Menu::layer, .group = 5,
         .enabled = canTransform});
    // The enabled rule asks for an editable active layer whatever is selected; only the title
    // distinguishes effect, mask and layers.
    add({.id = s("deleteLayer"), .title = s("Delete Layer"), .menu = Menu::layer, .group = 6,
         .enabled = canEditActiveLayer, .text = deleteTitle});

    // Every item of the Image, Filter and Layer menus changes layers, and so do these of Edit.
    const QStringList editsPixels{s("cut"), s("paste"), s("fillForeground"), s("fillBackground"),
                                  s("clearSelectionPixels"), s("contentAwareFill")};
    // Sets the flag for every row, so a value given in a row above would be overwritten. Submenus
    // are left out because opening one changes nothing. The Edit rows are matched by id, so
    // renaming one of those ids means changing the list too, or the command would no longer settle
    // an edit first.
    for (MenuCommand &row : rows)
        row.changesLayers = row.kind != Kind::submenu && (holdsLayerCommands(row.menu) || editsPixels.contains(row.id));
    return rows;
}

} // namespace

// Built on the first call, with thread-safe initialisation of the local static. The vector is
// const and lives until the program ends, so references and pointers to its rows stay valid.
const std::vector<MenuCommand> &MenuCommand::all()
{
    static const std::vector<MenuCommand> commands = build();
    return commands;
}

const MenuCommand *MenuCommand::find(const QString &id)
{
    // Derived from the table on the first lookup. Since it calls all() while being built, the
    // table is complete before any address is taken.
    static const QHash<QString, const MenuCommand *> byId = [] {
        QHash<QString, const MenuCommand *> built;
        for (const MenuCommand &command : all()) {
            // Submenu headings such as Show have no id and would otherwise all share the empty
            // key. Ids are expected to be unique: insert replaces an earlier entry with the same
            // key.
            if (!command.id.isEmpty())
                built.insert(command.id, &command);
        }
        return built;
    }();
    // An unknown id yields a null pointer, so callers have to check the result.
    return byId.value(id);
}

// Collects the ids of rows whose built flag is false, in table order. That flag is fixed when the
// table is built, so one pass is enough.
const QStringList &MenuCommand::unbuiltIds()
{
    static const QStringList ids = [] {
        QStringList found;
        for (const MenuCommand &command : all()) {
            if (!command.built)
                found << command.id;
        }
        return found;
    }();
    return ids;
}

// The "&" marks the letter that opens the menu with Alt. Filter uses its t because File already
// has the F; the seven letters differ from one another.
QString MenuCommand::menuTitle(Menu menu)
{
    switch (menu) {
    case Menu::file:
        return s("&File");
    case Menu::edit:
        return s("&Edit");
    case Menu::view:
        return s("&View");
    case Menu::select:
        return s("&Select");
    case Menu::image:
        return s("&Image");
    case Menu::filter:
        return s("Fil&ter");
    case Menu::layer:
        return s("&Layer");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new menu lacks a title.
    return QString();
}

// Removes spaces, slashes and ampersands and wraps the rest, so a name "Hue/Saturation" gives
// "newHueSaturationAdjustment". The id depends on the kind's name, and changing that name changes
// the id.
QString MenuCommand::adjustmentId(AdjustmentKind kind)
{
    QString name = rawValue(kind);
    name.remove(QLatin1Char(' '));
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('&'));
    return QStringLiteral("new%1Adjustment").arg(name);
}

// Removes spaces and ampersands and lowers the first letter: a name "Gaussian Blur" gives
// "gaussianBlur", in the same style as the handwritten ids.
QString MenuCommand::filterId(FilterKind kind)
{
    QString name = rawValue(kind);
    name.remove(QLatin1Char(' '));
    name.remove(QLatin1Char('&'));
    // Indexing an empty string would be out of bounds.
    if (!name.isEmpty())
        name[0] = name[0].toLower();
    return name;
}

// Tells whether an edit in progress has to be settled before this command runs. Paste, for one,
// changes layers and so answers true, but with text focus it answers false, and isEnabled then
// does not ask about unsettled edits.
bool MenuCommand::settlesFirst(const Context &context) const
{
    // An Edit item acts on a focused text field or on the text typed on the canvas first.
    if (menu == Menu::edit && context.textFocus)
        return false;
    return changesLayers;
}

// Separates a command that is off because of an unfinished edit from one that is off for another
// reason. It goes by the session's refusal text: an empty one means that no edit stands in the
// way.
bool MenuCommand::keptOffByEdit(const Context &context) const
{
    // An enabled command is not kept off by anything, so the refusals are looked up for disabled
    // rows only.
    if (isEnabled(context))
        return false;
    // A submenu of commands that change layers is off for the reasons they would be.
    if (settlesFirst(context) || (kind == Kind::submenu && holdsLayerCommands(menu)))
        return !context.session.settleRefusal(EditorSession::Settling::command).isEmpty();
    // Writing has its own kind of settling, so it asks for a different refusal from the one above.
    // The comparison is by function address and picks out Save, Save As and the exports.
    return enabled == canWrite && !context.session.settleRefusal(EditorSession::Settling::writing).isEmpty();
}

// The three tests go from fixed to specific: the built flag, then an unsettled edit, then the
// row's own rule. The rule is not called at all when one of the first two has already refused.
bool MenuCommand::isEnabled(const Context &context) const
{
    if (!built)
        return false;
    // Only commands that would have to settle the edit are held back by it; Copy or Zoom In go
    // straight on to their own rule.
    if (settlesFirst(context) && context.session.holdsUnsettledEdit())
        return false;
    // A row without a rule is on, which is why the null test has to come before the call.
    return !enabled || enabled(context);
}

// Describes the row for a list of shortcuts under its shortcutTitle, which may differ from the
// menu title: Deselect keeps its name, but All is listed as "Select All". canvasShortcut chooses
// the canvas section over the one for menus.
ShortcutDefinition MenuCommand::shortcut() const
{
    return ShortcutDefinition{shortcutTitle,
                              canvasShortcut ? ShortcutDefinition::canvasSection()
                                             : ShortcutDefinition::menusSection(),
                              chord};
}

// The status bar's hint line, the rail glyph variants and the zoom percentage.
#include "app/widgets/ContentView.h"

#include "session/EditorSession.h"

#include <QLocale>

#include <map>
#include <stdexcept>

namespace {

// Texts keyed by the integer value of NavigationTool, holding each tool's wording when no variant
// of it is active. Smear and shape return their own text from hint() before the lookup, so they
// need no entry here. Any other tool must have one, because hint() reads the table with at().
const std::map<int, QString> &hints()
{
    // Built on the first call and kept, so the reference handed out stays valid and later calls
    // cost only a lookup.
    static const std::map<int, QString> table{
        {0, QStringLiteral("Drag to move · Handles to resize · Circle to rotate · 1–0 layer opacity · Space to pan")},
        {1, QStringLiteral("Drag a rectangle · Shift add · Alt subtract · Shift again mid-drag square · Drag inside to move · Ctrl-drag moves pixels · Delete clears · Ctrl+D deselect")},
        {2, QStringLiteral("Drag to select · Drag inside to move · Shift add · Alt subtract · Delete clears · Alt+Backspace/Ctrl+Backspace fill · Ctrl+D deselect")},
        {3, QStringLiteral("Click to select similar colors · Tab for Object · Shift add · Alt subtract · Drag inside to move · Ctrl-drag moves pixels · Delete clears · Ctrl+D deselect")},
        {4, QStringLiteral("Drag to crop · Enter apply · Escape cancel · Space to pan")},
        {5, QStringLiteral("Drag to paint · [ ] size · Shift-[ ] hardness · 1–0 opacity · Escape cancel · Space to pan")},
        {6, QStringLiteral("Drag over blemishes to heal · [ ] size · Shift-[ ] hardness · Escape cancel · Space to pan")},
        {7, QStringLiteral("Alt-click to set the source · Drag to clone · [ ] size · Shift-[ ] hardness · 1–0 opacity · Space to pan")},
        {9, QStringLiteral("Drag to draw · Drag ends to adjust · Shift 45° · 1–0 opacity · Enter apply · Escape cancel")},
        {11, QStringLiteral("Drag a text box · Click text to edit · Drag box handles to resize · Ctrl+Return finish · Escape cancel")},
        {12, QStringLiteral("Click to sample a color · Alt-click samples the current layer · Drag to preview · Space to pan")},
        {13, QStringLiteral("Drag to pan · Pinch to zoom")},
        {14, QStringLiteral("Click to zoom in · Alt-click to zoom out · Drag right or left to zoom smoothly · Space to pan")},
        {15, QStringLiteral("No tool selected · Press a tool's key to pick one · Space to pan")},
    };
    return table;
}

} // namespace

// Tests the tool together with the session's mode for it, since synchronize() asks for every rail
// button and not just the tool in hand: with a polygonal lassoKind the lasso button keeps that
// glyph while the brush is in use. The same result is passed to hint(), which keeps the glyph and
// the status text in agreement.
ToolIconKind ContentView::iconKind(NavigationTool tool) const
{
    if (tool == NavigationTool::brush && session.brushMode == BrushToolMode::Erase)
        return ToolIconKind::eraser;
    // The marquee and the lasso share the LassoKind type but have separate fields, so an
    // elliptical marquee leaves the lasso's glyph alone.
    if (tool == NavigationTool::marquee && session.marqueeKind == LassoKind::Ellipse)
        return ToolIconKind::ellipticalMarquee;
    if (tool == NavigationTool::lasso && session.lassoKind == LassoKind::Polygonal)
        return ToolIconKind::polygonalLasso;
    if (tool == NavigationTool::magic && session.wandMode == WandMode::Object)
        return ToolIconKind::objectSelection;
    return ToolIconKind::plain;
}

// Works from its arguments alone. A case returns when the variant has its own wording; otherwise
// it breaks out of the switch to the table's text for the tool.
QString ContentView::hint(NavigationTool tool, ToolIconKind kind, int blurMode, ShapeKind shapeKind)
{
    switch (tool) {
    case NavigationTool::marquee:
        if (kind == ToolIconKind::ellipticalMarquee)
            return QStringLiteral("Drag an ellipse · Shift add · Alt subtract · Shift again mid-drag circle · Drag inside to move · Delete clears · Ctrl+D deselect");
        break;
    case NavigationTool::lasso:
        if (kind == ToolIconKind::polygonalLasso)
            return QStringLiteral("Click corners · Click start, double-click or Enter to close · Delete removes corner · Escape cancel");
        break;
    case NavigationTool::magic:
        if (kind == ToolIconKind::objectSelection)
            return QStringLiteral("Click an object to select its outline · Tab for Wand · Shift add · Alt subtract · Drag inside to move · Ctrl-drag moves pixels · Delete clears · Ctrl+D deselect");
        break;
    case NavigationTool::brush:
        if (kind == ToolIconKind::eraser)
            return QStringLiteral("Drag to erase · [ ] size · Shift-[ ] hardness · 1–0 opacity · Escape cancel · Space to pan");
        break;
    case NavigationTool::smear: {
        // 1 softens and 2 smudges; every other value, 0 included, gets the push wording.
        const QString lead = blurMode == 1   ? QStringLiteral("Drag to soften")
                             : blurMode == 2 ? QStringLiteral("Drag to smudge")
                                             : QStringLiteral("Drag to push pixels");
        return lead + QStringLiteral(" · [ ] size · Shift-[ ] hardness · 1–0 strength · Space to pan");
    }
    case NavigationTool::shape: {
        // Any kind other than line and rectangle reads "circle".
        const QString constraint = shapeKind == ShapeKind::line        ? QStringLiteral("45°")
                                   : shapeKind == ShapeKind::rectangle ? QStringLiteral("square")
                                                                       : QStringLiteral("circle");
        return QStringLiteral("Drag to draw a shape on a new layer · Shift %1 · Alt from center · Shift-U or Tab for the next shape · Escape cancel · Space to pan")
            .arg(constraint);
    }
    default:
        break;
    }
    // The enum's integer values must match the table's keys: renumbering the tools would show
    // another tool's hint, and a value without an entry makes at() throw std::out_of_range.
    return hints().at(int(tool));
}

// Rounds to one decimal and drops a zero one: 0.5 gives "50.0" and then "50%", 0.3333 gives
// "33.3%", and 12.5 gives "1,250%" with the locale's group separator.
QString ContentView::percent(double zoom)
{
    // A fixed locale keeps the decimal point a dot whatever the system's settings; with a decimal
    // comma the ".0" test below would not match.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    QString text = english.toString(zoom * 100, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text + QLatin1Char('%');
}

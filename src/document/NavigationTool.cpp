/*
 * Gives each canvas tool its tooltip and sorts tools into the brush and selection groups. The
 * groups are tested as ranges of the enumerators' integers, so they depend on the numbering in the
 * enum.
 */
#include "document/NavigationTool.h"

#include <stdexcept>

QString label(NavigationTool tool)
{
    switch (tool) {
    case NavigationTool::move:
        return QStringLiteral("Move / Transform (V)");
    case NavigationTool::marquee:
        return QStringLiteral("Marquee (M)");
    case NavigationTool::lasso:
        return QStringLiteral("Lasso (L)");
    case NavigationTool::magic:
        return QStringLiteral("Magic (W) \u00B7 Tab switches Wand and Object");
    case NavigationTool::crop:
        return QStringLiteral("Crop (C)");
    case NavigationTool::brush:
        return QStringLiteral("Brush (B) \u00B7 Eraser (E)");
    case NavigationTool::spotHealing:
        return QStringLiteral("Spot Healing Brush (J)");
    case NavigationTool::cloneStamp:
        return QStringLiteral("Clone Stamp (S) \u00B7 Alt-click sets the source");
    case NavigationTool::smear:
        return QStringLiteral("Smear (R)");
    case NavigationTool::gradient:
        return QStringLiteral("Gradient (G)");
    case NavigationTool::shape:
        return QStringLiteral("Shape (U) \u00B7 Shift-U switches Rectangle/Ellipse");
    case NavigationTool::type:
        return QStringLiteral("Type (T)");
    case NavigationTool::eyedropper:
        return QStringLiteral("Eyedropper (I)");
    case NavigationTool::hand:
        return QStringLiteral("Hand (H)");
    case NavigationTool::zoom:
        return QStringLiteral("Zoom (Z)");
    // Leaves the switch for the throw below, where values outside the enumerators end up as well.
    case NavigationTool::none:
        break;
    }
    throw std::logic_error("no tool has no label");
}

bool isBrushTool(NavigationTool tool)
{
    const int value = static_cast<int>(tool);
    // brush is 5 and smear is 8. A brush tool numbered outside this range would not be recognised,
    // and any other tool placed inside it would be.
    return value >= 5 && value <= 8;
}

bool isSelectionTool(NavigationTool tool)
{
    const int value = static_cast<int>(tool);
    // marquee is 1 and magic is 3; crop, at 4, falls between the two groups and belongs to
    // neither.
    return value >= 1 && value <= 3;
}

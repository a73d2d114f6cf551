// The tool table: which input handlers each canvas tool has. Each tool kind has one row, kept
// apart from the next by a blank line; a tool without a row takes no input of its own, while the
// input every tool shares (CanvasView+Pointer.cpp) still reaches it.
#include "canvas/widgets/CanvasView.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace {

constexpr std::size_t kToolCount = std::size_t(NavigationTool::none) + 1;

} // namespace

const CanvasView::ToolInput &CanvasView::toolInput(NavigationTool tool)
{
    static const std::array<ToolInput, kToolCount> table = [] {
        std::array<ToolInput, kToolCount> rows{};
        const auto row = [&rows](std::initializer_list<NavigationTool> tools, const ToolInput &input) {
            for (const NavigationTool each : tools)
                rows[std::size_t(each)] = input;
        };

        // The retouch tools paint through the brush's gestures; the session picks the stroke.
        row({NavigationTool::brush, NavigationTool::spotHealing, NavigationTool::cloneStamp, NavigationTool::smear},
            brushInput());

        row({NavigationTool::hand}, handInput());

        row({NavigationTool::zoom}, zoomInput());

        row({NavigationTool::move}, moveInput());

        row({NavigationTool::marquee, NavigationTool::lasso, NavigationTool::magic}, selectionInput());

        row({NavigationTool::crop}, cropInput());

        row({NavigationTool::gradient}, gradientInput());

        row({NavigationTool::shape}, shapeInput());

        row({NavigationTool::type}, typeInput());

        // The eyedropper has no row: colour sampling (CanvasView+Eyedropper.cpp) takes its presses
        // and moves before any tool's row.

        return rows;
    }();
    static const ToolInput none;
    const auto index = std::size_t(tool);
    return index < table.size() ? table[index] : none;
}

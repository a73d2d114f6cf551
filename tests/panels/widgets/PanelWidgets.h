#pragma once

#include "panels/PanelFixtures.h"
#include "panels/widgets/LayerCell.h"
#include "panels/widgets/LayerColumn.h"
#include "panels/widgets/LayersPanel.h"
#include "panels/widgets/NativeLayerList.h"

#include <QtTest>

#include <memory>

// A layers panel on its own session, shown offscreen at 252 × 600 as the content view shows it.
struct ShownPanel
{
    EditorSession session;
    std::unique_ptr<LayersPanel> panel;
    NativeLayerList *list = nullptr;

    // Opens the layers (bottom to top) and shows the panel; false when it could not be shown.
    bool show(const std::vector<ImageLayer> &layers, std::optional<QUuid> active = std::nullopt,
              bool withDocument = true)
    {
        if (withDocument)
            PanelFixtures::open(session, layers, active);
        panel = std::make_unique<LayersPanel>(session);
        panel->resize(252, 600);
        panel->show();
        panel->activateWindow();
        if (!QTest::qWaitForWindowExposed(panel.get()) || !QTest::qWaitForWindowActive(panel.get()))
            return false;
        list = panel->layerList();
        PanelFixtures::settle();
        return true;
    }

    QUuid id(const QString &name) const { return PanelFixtures::idOf(session, name); }

    // The names of the list's rows, top first.
    QStringList rowNames() const
    {
        QStringList names;
        for (int r = 0; r < list->rowCount(); ++r) {
            const int index = indexOf(session.document->layers, list->row(r).id);
            names << (index >= 0 ? session.document->layers[size_t(index)].name : QStringLiteral("?"));
        }
        return names;
    }

    int rowOf(const QString &name) const { return list->rowOf(id(name)); }

    // The cell of the named layer's row (the row must be on screen).
    LayerCell *cell(const QString &name) const { return list->cellAt(rowOf(name)); }

    // A point of the named row in list coordinates, `dy` pixels below its top.
    QPoint listPoint(const QString &name, int dy) const
    {
        const QRect row = list->rowGeometry(rowOf(name));
        return list->columnWidget()->mapTo(list, QPoint(row.center().x(), row.top() + dy));
    }
};

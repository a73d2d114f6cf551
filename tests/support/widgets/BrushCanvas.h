/*
 * Sets up an editor session and a shown canvas for brush tests, then lets a test paint with mouse
 * events given in document points and read the result back. The constructor fills the session
 * before the view is shown and fits the document once the window is exposed. Input goes through
 * at() to the widget, while shown() reads what the widget draws and stored() what the document
 * holds.
 */
#pragma once

#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QtTest>

#include <optional>
#include <vector>

// A 300 x 200 document shown in a canvas of 600 x 400 that fits it, with the brush tool.
struct BrushCanvas
{
    // Declared before the view, which refers to it, so that it is built first and destroyed last.
    EditorSession session;
    CanvasView view{session, nullptr};

    explicit BrushCanvas(std::vector<ImageLayer> layers, std::optional<size_t> active = std::nullopt, bool mask = false)
    {
        CanvasDocument document(300, 200);
        // Without a given index the last layer is active, so there must be at least one.
        const QUuid activeID = layers[active.value_or(layers.size() - 1)].id;
        document.layers = LayerList(layers);
        session.document = document;
        session.history.reset();
        session.activeLayerID = activeID;
        session.selectedLayerIDs = {activeID};
        session.isMaskSelected = mask;
        session.selectTool(NavigationTool::brush);
        session.brushSettings.size = 10;
        QObject::connect(&session, &EditorSession::changed, &view, [this] { view.synchronizeDisplay(); });
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        session.fit();
        QCoreApplication::processEvents();
        view.synchronizeDisplay();
    }

    QPointF at(QPointF documentPoint) const
    {
        return session.viewport.viewPoint(documentPoint, QSizeF(300, 200));
    }

    void mouse(QEvent::Type type, QPointF documentPoint, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF point = at(documentPoint);
        QMouseEvent event(type, point, view.mapToGlobal(point), button, buttons, modifiers);
        QApplication::sendEvent(&view, &event);
    }

    // The widget's pixel over a document point.
    TestSupport::Pixel shown(QPointF documentPoint)
    {
        const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        const QPoint p = at(documentPoint).toPoint();
        return TestSupport::pixelAt(image, p.x(), p.y());
    }

    TestSupport::Pixel stored(int x, int y) const
    {
        // Reads the last layer, whichever one is active; it must have an image.
        return TestSupport::pixelAt(session.document->layers.back().image->image(), x, y);
    }
};

/*
 * Sets up a session and a focused, shown canvas for tests of typing text on the document. The
 * constructor inserts the layer and sets the text style, shows the view, and only then zooms,
 * picks the type tool and takes the focus. A test starts text with begin(), sends keys with key()
 * or type(), and reads the draft back with content().
 */
#pragma once

#include "canvas/widgets/CanvasView.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/ImportedImage.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"
#include "tools/widgets/InlineTextEditor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QtTest>

// A 300 x 200 document of one opaque white layer in a shown 600 x 400 canvas at zoom 1 with the
// keyboard focus and the type tool; new text is black DejaVu Sans at 40 pixels.
struct TextCanvas
{
    EditorSession session;
    CanvasView view{session, nullptr};

    TextCanvas()
    {
        const QImage white = TestSupport::solidImage(300, 200, 255, 255, 255, 255);
        session.insert(ImportedImage(white, PixelAdjust::thumbnail(white), QStringLiteral("Layer 1")), std::nullopt);
        session.history.reset();
        session.newTextStyle.fontName = QStringLiteral("DejaVu Sans");
        session.newTextStyle.fontSize = 40;
        session.newTextStyle.baseColor = PaletteColor{0, 0, 0};
        session.setForegroundColor(PaletteColor{0, 0, 0});
        QObject::connect(&session, &EditorSession::changed, &view, [this] { view.synchronizeDisplay(); });
        view.resize(600, 400);
        view.show();
        // Ends the run instead of returning, so that no test goes on with a half-built canvas.
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("the canvas was not shown");
        QCoreApplication::processEvents();
        session.zoom(1, QPointF(300, 200));
        session.tool = NavigationTool::type;
        view.setFocus();
        view.synchronizeDisplay();
        QCoreApplication::processEvents();
    }

    QPoint at(QPointF document) const
    {
        return session.viewport.viewPoint(document, QSizeF(300, 200)).toPoint();
    }
    InlineTextEditor *editor() const { return view.textEditor(); }
    QString content() const { return session.textDraft ? session.textDraft->style.content : QString(); }

    // Sent straight to the view, whichever widget has the focus; the result tells whether the
    // event was accepted.
    bool key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&view, &event);
        QCoreApplication::processEvents();
        return event.isAccepted();
    }
    void type(const QString &text)
    {
        // Letters map to their key: 'c' becomes 'C', 2 after 'A', so Key_C. This holds for A to Z;
        // a character that is no letter, such as a space, arrives as Key_unknown with its text.
        for (const QChar c : text)
            key(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_unknown, Qt::NoModifier, QString(c));
    }
    // A click that begins point text at the document point, the focus step run.
    void begin(QPointF document)
    {
        QTest::mouseClick(&view, Qt::LeftButton, {}, at(document));
        QCoreApplication::processEvents();
    }
};

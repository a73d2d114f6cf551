#pragma once

#include "filters/CameraRawPanel.h"

#include <QImage>
#include <QToolButton>
#include <QWidget>

class EditorSession;
class QPainter;

// The camera-raw panel's scope: the RGB histogram or the vectorscope of the latest preview of the
// open Camera Raw edit, 110 pixels high; a right-click chooses which. The vectorscope's 64 × 64
// grid is drawn as a square of side min(width, height), centred horizontally on the bottom edge.
// GUI thread only; it reads the session on every paint and draws again only when the scope, the
// mode or its size changed since the last paint.
class ScopeGraph : public QWidget
{
public:
    ScopeGraph(EditorSession &session, QWidget *parent);

    // Stores the mode in the open edit's panel; nothing without an open filter edit.
    void mode(CameraRawScopeMode mode);
    // The rectangle of vectorscope cell (column, row), row 0 at the bottom, in a graph of the size.
    static QRectF cell(int column, int row, QSizeF size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Draws the background and the scope of the panel state (none: the background only).
    void draw(QPainter &painter, const CameraRawPanel *panel) const;

    EditorSession &session;
    QImage drawn; // the last drawing, at the device pixel ratio
    std::optional<CameraRawScope> drawnScope;
    CameraRawScopeMode drawnMode = CameraRawScopeMode::histogram;
};

// One of the two clipping indicators on the scope: a small triangle, lit blue (shadows) or red
// (highlights) while its indicator is on, dim white otherwise.
class ClipButton : public QToolButton
{
public:
    ClipButton(bool shadows, QWidget *parent);

    bool on = false;
    const bool shadows;

protected:
    void paintEvent(QPaintEvent *event) override;
};

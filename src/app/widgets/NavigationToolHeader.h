#pragma once

#include "widgets/ToolHeaderBar.h"

#include <QString>

class EditorSession;
class QLabel;
class QLineEdit;

// The header bar of the hand and zoom tools: the title "Pan" or "Zoom" and, for the zoom tool, a
// field holding the view's zoom as a percentage, followed by a "%" label that scrubs it. Return,
// Enter, Escape and leaving the field apply what was typed; Up and Down nudge it by 1 (10 with
// Shift). GUI thread only.
class NavigationToolHeader : public ToolHeaderBar
{
    Q_OBJECT

public:
    NavigationToolHeader(EditorSession &session, QWidget *parent);

    // Re-reads the session: title, visibility and enabled state; the zoom unless being typed.
    void synchronize();
    // Writes the current zoom into the field ("100", "12.5", "33.33").
    void syncZoom();
    // Zooms to the typed percentage when it is positive and the project is not busy, then
    // shows the zoom the view really has.
    void applyZoom();
    // Writes the percentage, clamped to 0.1 … 3200, into the field and applies it.
    void step(double percent);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    EditorSession &session;
    QLineEdit *zoomField;
    QLabel *percentLabel;
    QString syncedText;
};

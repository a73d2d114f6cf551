#pragma once

class EditorSession;
class QString;
class QWidget;

// Shows a tool's notice (a refused stroke) in the status bar of the view holding `from`, in place
// of the tool's hint, until the tool changes; an empty text takes it away. Sent up the widget
// tree as a status tip, so the canvas needs no handle on the view. GUI thread only.
void showToolNotice(QWidget &from, const QString &text);
// The same in the status bar of the window's visible canvas; false when it has none.
bool showWindowNotice(QWidget &window, const QString &text);
// A command the user asked for was refused: when an edit in progress keeps commands off
// (EditorSession::settleRefusal), the status bar of the window's visible canvas says which and
// how to finish it. False when nothing was shown.
bool explainRefusal(QWidget &window, const EditorSession &session);

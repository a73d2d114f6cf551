#pragma once

class QString;
class QWidget;

// Shows a tool's notice (a refused stroke) in the status bar of the view holding `from`, in place
// of the tool's hint, until the tool changes; an empty text takes it away. Sent up the widget
// tree as a status tip, so the canvas needs no handle on the view. GUI thread only.
void showToolNotice(QWidget &from, const QString &text);

#pragma once

#include "filters/CameraRawPanel.h"
#include "filters/CameraRawSettings.h"
#include "filters/widgets/CameraRawRow.h"

#include <QList>
#include <QString>

#include <functional>

class EditorSession;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Small helpers shared by the camera-raw pages that keep no state of their own.
namespace CameraRawPage {

// A new word-wrapped label without parent at the pixel size, in the placeholder colour when dim.
QLabel *text(const QString &words, int pixelSize, bool dim);
// A line of a label in the page, with the field as its buddy, then the field and a stretch.
QHBoxLayout *labelled(const QString &label, QWidget *field, QWidget *page);
// The open filter edit's camera-raw settings, or the defaults.
CameraRawSettings raw(const EditorSession &session);
// Applies the edit to a copy of the open edit's settings (or of the defaults) and hands it to
// the session with the edit's preview switch (on without an edit).
void write(EditorSession &session, const std::function<void(CameraRawSettings &)> &edit);
// The description of a row with a numeric field: label at least 96 pixels, a 56-pixel field showing the
// decimals, and a label that scrubs one step of the last shown digit per pixel.
CameraRawRow::Spec fieldSpec(const QString &key, const QString &label, const QString &toolTip, double minimum,
                             double maximum, int decimals);
// Applies the change to a copy of the open edit's panel state and hands it to the session;
// nothing without an open filter edit.
void panel(EditorSession &session, const std::function<void(CameraRawPanel &)> &change);
// A row of whole numbers with a 56-pixel field and a label that scrubs one unit per pixel:
// slider moves are rounded half away from zero, typed and scrubbed values kept, reset gives 0.
CameraRawRow *rounded(const QString &key, const QString &label, const QString &toolTip, double minimum,
                      double maximum, std::function<double()> value, std::function<void(double)> change,
                      QWidget *parent);

// A page's checkable "Targeted Adjustment" button (not an auto-default), appended left-aligned to
// the layout; a click applies toggle to the open edit's panel state.
QPushButton *targetedButton(EditorSession &session, const QString &objectName, const QString &toolTip,
                            std::function<void(CameraRawPanel &)> toggle, QVBoxLayout *layout);
// Checks the button when on and gives it the targeted-adjustment icon in the button-text colour.
void showTargeted(QPushButton *button, bool on);

} // namespace CameraRawPage

// A row of exclusive, checkable segment buttons named stem + index ("upright0"), appended to the
// layout; onClicked receives the clicked segment's index.
QButtonGroup *cameraRawSegments(const QList<QString> &labels, const QString &objectNameStem, const QString &toolTip,
                                QVBoxLayout *layout, std::function<void(int)> onClicked);

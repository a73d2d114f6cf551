#pragma once

#include "filters/CameraRawDetail.h"

#include <QList>
#include <QWidget>

class CameraRawRow;
class EditorSession;
class QVBoxLayout;

// The Detail section of the camera-raw panel: sharpening and noise reduction. Keeps no settings of
// its own: edits go to EditorSession::updateFilter and it redraws on every changed(). Dragging the
// Masking slider with Alt held turns on the sharpening-mask view of the preview; any other change
// of a detail value turns it off. The detail rows of each noise kind are dimmed until that kind's
// amount is above 0. GUI thread only.
class CameraRawDetailControls : public QWidget
{
    Q_OBJECT

public:
    CameraRawDetailControls(EditorSession &session, QWidget *parent);
    ~CameraRawDetailControls() override;

    void synchronize();

private:
    using Field = double CameraRawDetailSettings::*;

    // Appends a row over 0..maximum bound to the field; slider moves are whole numbers.
    void row(QVBoxLayout *layout, const QString &key, const QString &label, Field field, double maximum,
             double defaultValue, bool maskView, const QString &toolTip);
    // Writes one value; the mask view is on exactly when maskView is set and Alt is held.
    // Nothing without an open filter edit.
    void assign(Field field, double value, bool maskView);

    EditorSession &session;
    QList<CameraRawRow *> rows;
    QWidget *luminanceGroup = nullptr;
    QWidget *colorGroup = nullptr;
};

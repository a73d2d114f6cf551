#pragma once

#include "filters/CameraRawGeometry.h"

#include <QList>
#include <QWidget>

#include <functional>

class CameraRawRow;
class EditorSession;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The Geometry section of the camera-raw panel: Upright (Off, or Guided by lines drawn on the
// picture), the projection, seven transform rows and Constrain Crop. Keeps no settings of its own:
// edits go to EditorSession::updateFilter and it redraws on every changed(). Draw Guides arms the
// guide drawing of the panel state; the canvas draws the lines. GUI thread only.
class CameraRawGeometryControls : public QWidget
{
    Q_OBJECT

public:
    CameraRawGeometryControls(EditorSession &session, QWidget *parent);
    ~CameraRawGeometryControls() override;

    void synchronize();

private:
    void update(const std::function<void(CameraRawGeometrySettings &)> &change);
    void chooseUpright(int id);
    void toggleDrawing();

    EditorSession &session;
    QButtonGroup *uprightButtons = nullptr;
    QWidget *guidePanel = nullptr;
    QPushButton *drawGuides = nullptr;
    QLabel *hint = nullptr;
    QPushButton *clearGuides = nullptr;
    QComboBox *projection = nullptr;
    QCheckBox *constrainCrop = nullptr;
    QList<CameraRawRow *> rows;
};

#pragma once

#include <QList>
#include <QWidget>

class CameraRawRow;
class EditorSession;
class QComboBox;
class QLabel;

// The Calibration section of the camera-raw panel: the process version with its summary, the
// shadow tint and the hue and saturation of the three primaries. Keeps nothing of its own; edits
// go to EditorSession::updateFilter and it redraws on every changed(). GUI thread only.
class CameraRawCalibrationControls : public QWidget
{
    Q_OBJECT

public:
    CameraRawCalibrationControls(EditorSession &session, QWidget *parent);
    ~CameraRawCalibrationControls() override;

    void synchronize();

private:
    EditorSession &session;
    QComboBox *process = nullptr;
    QLabel *summaryLabel = nullptr;
    QList<CameraRawRow *> rows;
};

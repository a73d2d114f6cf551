#pragma once

#include "document/LevelsSettings.h"

#include <QWidget>

#include <array>
#include <functional>

class EditorSession;
class PickerField;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The panel of an open Levels edit: channel, histogram with input handles, output handles, the
// five value fields, eyedroppers, Auto, Preview and Reset, and Cancel / OK. It keeps no settings:
// every change goes to the session, and every session change is read back.
class LevelsSheet : public QWidget
{
    Q_OBJECT

public:
    LevelsSheet(EditorSession &editor, QWidget *parent);
    ~LevelsSheet() override;

    // Re-reads the open edit into every control.
    void synchronize();
    // Changes a copy of the edit's settings and hands it back with the edit's preview flag.
    void change(const std::function<void(LevelsSettings &)> &edit);
    // A handle was dragged to a value on the 0..255 scale: input track (output false: 0 black,
    // 1 grey, 2 white) or output track (0 black, 1 white).
    void dragTo(bool output, unsigned long handle, double value);

protected:
    void changeEvent(QEvent *event) override;

private:
    PickerField *field(unsigned long index);
    void commitField(unsigned long index);

    EditorSession &editor;
    QComboBox *channelPicker = nullptr;
    QWidget *histogram = nullptr;
    QWidget *inputTrack = nullptr;
    QWidget *outputGradient = nullptr;
    QWidget *outputTrack = nullptr;
    std::array<PickerField *, 5> fields{};
    std::array<QPushButton *, 3> sampleButtons{};
    QLabel *sampleNote = nullptr;
    std::array<QPushButton *, 3> autoButtons{};
    QCheckBox *previewBox = nullptr;
    QPushButton *resetButton = nullptr;
    QLabel *statusLine = nullptr;
    QPushButton *cancelButton = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *okButton = nullptr;
};

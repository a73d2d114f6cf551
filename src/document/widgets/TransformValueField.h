#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class EditorSession;
class NumericScrub;
class QLabel;
class QLineEdit;

// One number of the transform bar: a label that scrubs the value when dragged, a line edit and
// an optional unit label. Typing previews every number at once; leaving the field for real
// (Return, Enter, Tab, a click elsewhere) finishes the edit and puts back the last value when
// the text was no number. Up and Down step by 1 (10 with Shift). GUI thread only.
class TransformValueField : public QWidget
{
    Q_OBJECT

public:
    TransformValueField(const QString &label, const QString &unit, double minimum, double maximum,
                        EditorSession &session, std::function<void()> onFinish,
                        std::function<void(double)> onValue, QWidget *parent);

    // Stores v; the text follows unless the field is being typed in (or kept its text over a
    // passing loss of focus).
    void sync(double v);
    // The whole number when v is within 0.005 of it (halves away from zero), else v with two
    // decimals: 12.004 is "12", 12.006 "12.01", -2.996 "-3", 0.1 "0.10".
    static QString formatted(double v);
    void endScrub();

    bool eventFilter(QObject *watched, QEvent *event) override;

    QLineEdit *edit;
    EditorSession *session;
    std::function<void()> onFinish;
    std::function<void(double)> onValue;
    NumericScrub *scrub;
    double value = 0;
    bool keepsText = false;
};

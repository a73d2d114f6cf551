#pragma once

#include "tools/SelectionAmountOperation.h"

#include <QWidget>

#include <optional>

class EditorSession;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

// The sheet that asks for the pixel amount of a pending Expand, Contract or Feather: a slider and
// a field from 1 to the operation's largest amount, a note while the amount is not valid, Cancel
// and OK. OK confirms the amount with the session; Cancel drops the prompt.
class SelectionAmountSheet : public QWidget
{
    Q_OBJECT

public:
    SelectionAmountSheet(EditorSession &session, SelectionAmountOperation operation, QWidget *parent);

    // The typed amount when it is a whole number from 1 to the largest amount, else none.
    std::optional<int> amount() const;
    // Shows the amount on the slider, the note while it is not valid, and enables OK.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    EditorSession &m_session;
    int m_maximumAmount;
    QSlider *m_slider = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_ok = nullptr;
};

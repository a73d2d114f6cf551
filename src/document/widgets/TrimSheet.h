#pragma once

#include "project/ImageTrim.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QPushButton;

// The Trim sheet: what counts as background and which sides to trim. OK reports the request,
// Cancel reports none; the sheet never closes itself (its owner does on the callback). OK is
// enabled while at least one side is checked. GUI thread only.
class TrimSheet : public QWidget
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 320;

    TrimSheet(std::function<void(std::optional<TrimOptions>)> done, QWidget *parent);

    // The request the checked controls make now.
    TrimOptions options() const;

private:
    std::function<void(std::optional<TrimOptions>)> m_done;
    QButtonGroup *m_basedOn;
    std::array<QCheckBox *, 4> m_sides{}; // top, bottom, left, right
    QPushButton *m_ok;
};

#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;

// The bar above the canvas that every tool shows: 42 pixels high, the tool's title on the left,
// then the tool's options. Subclasses insert a control meant to follow the title at the index
// of the row's last item (just before the trailing stretch) and append controls meant for the
// right end after the stretch. Controls placed on the bar inherit the 12-pixel control font.
class ToolHeaderBar : public QWidget
{
    Q_OBJECT

public:
    ToolHeaderBar(const QString &title, QWidget *parent);

    // Puts the controls into a frameless strip that scrolls horizontally without scroll bars (an
    // arrow at each end that has more controls, and the wheel, scroll it),
    // inserted before the row's last item with stretch 1; the item then last gets stretch 0.
    // Called while the trailing stretch is last, the strip takes all the free width.
    QScrollArea *scrolling(const std::vector<QWidget *> &controls, const QString &objectName);

protected:
    QLabel *titleLabel;
    QHBoxLayout *row;
};

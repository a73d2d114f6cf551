#pragma once

#include "commands/CommandPaletteModel.h"

#include <QWidget>

// The ranked entries drawn as rows: highlight, check mark, title and shortcut; a click runs one.
class CommandPaletteRows : public QWidget
{
    Q_OBJECT

public:
    CommandPaletteRows(CommandPaletteModel &model, std::function<void(const CommandPaletteEntry &)> run,
                       QWidget *parent);

    void refresh();
    int rowHeight() const;
    QRect rowRect(int index) const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    CommandPaletteModel &model;
    std::function<void(const CommandPaletteEntry &)> runEntry;
    std::vector<CommandPaletteEntry> shownEntries;
};

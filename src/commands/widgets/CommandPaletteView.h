/*
 * Ties together a model held by value, the field that takes the query and the widgets that show
 * the result, and keeps the callback for running an entry.
 */
#pragma once

#include "commands/CommandPaletteModel.h"

#include <QWidget>

class CommandPaletteRows;
class QLabel;
class QLineEdit;
class QScrollArea;

// The palette's content: the search field over the ranked rows, or "No commands match".
class CommandPaletteView : public QWidget
{
    Q_OBJECT

public:
    CommandPaletteView(std::vector<CommandPaletteEntry> entries,
                       std::function<void(const CommandPaletteEntry &)> run, QWidget *parent);

    void refresh();
    QLineEdit *search() const { return searchField; }

protected:
    // Gets the events of an object this view filters before that object does; returning true keeps
    // the event from it.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    CommandPaletteModel model;
    std::function<void(const CommandPaletteEntry &)> runEntry;
    QLineEdit *searchField = nullptr;
    QScrollArea *scrollArea = nullptr;
    CommandPaletteRows *rows = nullptr;
    QLabel *emptyLabel = nullptr;
};

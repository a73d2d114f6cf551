#pragma once

#include "commands/ShortcutChord.h"
#include "commands/ShortcutDefinition.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ShortcutRecorder;

// The sheet where the user reassigns the built-in shortcuts: every definition section by section,
// each with a recorder button, a search over the titles, and the problem of the edited set shown
// live. Nothing is stored until Save succeeds; Cancel drops the edits. GUI thread only.
class KeyboardShortcutsSheet : public QWidget
{
    Q_OBJECT

public:
    // `done` runs after a successful save and on Cancel; the owner closes the panel then.
    KeyboardShortcutsSheet(std::function<void()> done, QWidget *parent = nullptr);

    // Brings every row, the problem line and the Save button up to date.
    void synchronize();

private:
    struct Row
    {
        QWidget *widget = nullptr;
        ShortcutRecorder *recorder = nullptr;
        const ShortcutDefinition *definition = nullptr;
    };

    void addSection(QVBoxLayout *list, const QString &section);

    std::function<void()> onClose;
    QHash<QString, ShortcutChord> pending;
    std::optional<QString> recording;
    QLineEdit *search = nullptr;
    QLabel *problemLabel = nullptr;
    QPushButton *saveButton = nullptr;
    std::vector<Row> rows;
};

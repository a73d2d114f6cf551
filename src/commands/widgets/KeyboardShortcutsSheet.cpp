/*
 * Lets the user edit a private copy of the shortcut overrides and writes it back only through
 * Save. The constructor lays out the sheet and addSection() makes one row with a recorder for each
 * definition. Two fields hold the edit state: the pending overrides and the id of the row being
 * recorded. The callbacks change these fields and then call synchronize(), which derives the rows,
 * the problem line and the Save button from them, so no callback updates a widget by itself.
 */
#include "commands/widgets/KeyboardShortcutsSheet.h"

#include "commands/ShortcutSettings.h"
#include "commands/widgets/ShortcutRecorder.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *headerLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Weight(600));
    label->setFont(font);
    return label;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QFrame *line(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setFrameShape(QFrame::HLine);
    frame->setForegroundRole(QPalette::Mid);
    return frame;
}

} // namespace

KeyboardShortcutsSheet::KeyboardShortcutsSheet(std::function<void()> done, QWidget *parent)
    : QWidget(parent)
    , onClose(std::move(done))
    , pending(ShortcutSettings::shared().overrides())
    , search(new QLineEdit(this))
    , problemLabel(new QLabel(this))
    , saveButton(new QPushButton(tr("Save"), this))
{
    setObjectName(QStringLiteral("keyboardShortcutsSheet"));
    // The fixed 660 less the two side margins of 24 leaves 612 for the content, which gives the
    // word-wrapped labels a definite width to break at.
    setFixedWidth(660);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);

    QLabel *intro = wrappedLabel(
        tr("Click a shortcut, then press its new key combination. Changes apply when you save."), this);
    intro->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(intro);

    search->setObjectName(QStringLiteral("shortcutSearch"));
    search->setPlaceholderText(tr("Search shortcuts"));
    layout->addWidget(search);

    auto *scroll = new QScrollArea(this);
    scroll->setFixedHeight(465);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from the search field straight to the first row shown.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget(scroll);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 8, 0);
    list->setSpacing(6);
    // These three sections decide what is listed: addSection() takes only definitions whose
    // section equals the one given, so a definition in a further section would get no row until it
    // is named here.
    for (const QString &section : {ShortcutDefinition::menusSection(), ShortcutDefinition::canvasSection(),
                                   ShortcutDefinition::textSection()})
        addSection(list, section);
    list->addWidget(line(content));
    list->addWidget(headerLabel(tr("Contextual keys & mouse gestures"), content));
    list->addWidget(wrappedLabel(
        tr("Text fields keep their standard editing keys. Dialogs share the Apply and Cancel assignments "
           "above. Numeric fields use Up and Down, with Shift for larger steps. The shortcut editor itself "
           "always uses Return to save and Esc to cancel when not recording."),
        content));
    list->addWidget(wrappedLabel(
        tr("Alt temporarily selects the eyedropper in painting tools. Shift constrains shapes and movement "
           "or adds to a selection; Alt subtracts from selections or draws from the centre. Ctrl-drag moves "
           "selected pixels; Ctrl-Alt-drag copies them. Alt-drag duplicates layers, folders and effects; "
           "Alt-click at a layer boundary toggles clipping. Ctrl-click a thumbnail loads its selection. Ctrl "
           "bypasses snapping. Right-drag adjusts brush size. Modifier-and-mouse gestures are fixed."),
        content));
    list->addStretch();
    // The content gets its whole layout before it is handed over, because QScrollArea needs the
    // layout in place at that point to size and show the widget. The scroll area owns the content
    // from here on.
    scroll->setWidget(content);
    layout->addWidget(scroll);

    problemLabel->setObjectName(QStringLiteral("shortcutProblem"));
    problemLabel->setForegroundRole(QPalette::BrightText);
    QFont problemFont = problemLabel->font();
    problemFont.setPixelSize(12);
    problemLabel->setFont(problemFont);
    problemLabel->setWordWrap(true);
    layout->addWidget(problemLabel);
    layout->addWidget(line(this));

    auto *buttons = new QHBoxLayout;
    auto *restore = new QPushButton(tr("Restore Defaults"), this);
    restore->setObjectName(QStringLiteral("restoreShortcuts"));
    // In a dialog an auto-default button answers Return while it has the focus; with this off here
    // and on Cancel, Return stays with Save, the default button.
    restore->setAutoDefault(false);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelShortcuts"));
    cancel->setAutoDefault(false);
    saveButton->setObjectName(QStringLiteral("saveShortcuts"));
    saveButton->setDefault(true);
    buttons->addWidget(restore);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);
    // Save was made first; in the focus chain it comes last, after the rows and Cancel.
    setTabOrder(cancel, saveButton);

    connect(search, &QLineEdit::textChanged, this, [this] { synchronize(); });
    connect(restore, &QPushButton::clicked, this, [this] {
        // An unfinished recording is dropped too, or Save would stay disabled. An empty set of
        // overrides makes each row fall back to its built-in chord; the stored settings change
        // only on Save.
        recording.reset();
        pending.clear();
        synchronize();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    connect(saveButton, &QPushButton::clicked, this, [this] {
        // The save comes first in the condition, so it runs even without a close callback. When it
        // returns false the sheet stays open with the pending edits intact.
        if (ShortcutSettings::shared().save(pending) && onClose)
            onClose();
    });
    // The recorders have no text until this first pass, which needs the rows and the problem label
    // to exist.
    synchronize();
}

void KeyboardShortcutsSheet::addSection(QVBoxLayout *list, const QString &section)
{
    // The list layout was created on the content widget, so its parent widget is the right parent
    // for headers and rows.
    QWidget *content = list->parentWidget();
    list->addSpacing(8);
    list->addWidget(headerLabel(section, content));
    for (const ShortcutDefinition &definition : ShortcutDefinition::all()) {
        if (definition.section != section)
            continue;
        // The id is copied into both callbacks, which run long after this loop has ended.
        const QString id = definition.id();
        auto *row = new QWidget(content);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(new QLabel(definition.title, row));
        rowLayout->addStretch();
        auto *recorder = new ShortcutRecorder(
            [this, id] {
                // One id serves the whole sheet, so starting here also ends a recording in another
                // row: the next synchronize() finds that the other row's id no longer matches.
                recording = id;
                synchronize();
            },
            [this, id](ShortcutChord chord) {
                // Inserting replaces an earlier pending chord for the same id. The recording must
                // end before synchronize() runs, since Save stays disabled while one is open.
                pending.insert(id, chord);
                recording.reset();
                synchronize();
            },
            row);
        recorder->setObjectName(QStringLiteral("recorder:") + id);
        rowLayout->addWidget(recorder);
        list->addWidget(row);
        // The row keeps a pointer into the list that ShortcutDefinition::all() gives, so that list
        // has to stay in place as long as the sheet lives.
        rows.push_back({row, recorder, &definition});
    }
}

void KeyboardShortcutsSheet::synchronize()
{
    const QString query = search->text();
    for (const Row &row : rows) {
        const QString id = row.definition->id();
        // An empty query shows every row; otherwise case is ignored, so "zoom" keeps a title such
        // as "Zoom In". Filtering only hides rows: their pending chords still count in the check
        // below.
        row.widget->setVisible(query.isEmpty() || row.definition->title.contains(query, Qt::CaseInsensitive));
        const auto found = pending.constFind(id);
        // A pending override wins over the built-in chord. With no recording open the optional is
        // empty and equals no id, so every recorder shows its chord.
        row.recorder->display(found != pending.constEnd() ? *found : row.definition->chord, recording == id);
    }
    // The check covers the pending set as a whole, so a problem in a row hidden by the search
    // still shows and still blocks Save.
    const std::optional<QString> issue = ShortcutSettings::problem(pending);
    problemLabel->setText(issue.value_or(QString()));
    problemLabel->setVisible(issue.has_value());
    saveButton->setEnabled(!recording && !issue);
}

/*
 * Lets the user pick what a trim is based on and which sides it cuts, then hands the answer to the
 * callback. Cancel passes nullopt, and OK passes the state that options reads from the buttons at
 * that moment. The sheet does not close itself; that is left to the callback's owner.
 */
#include "document/widgets/TrimSheet.h"
#include "widgets/SheetLabel.h"

#include "widgets/NativeShortcut.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

TrimSheet::TrimSheet(std::function<void(std::optional<TrimOptions>)> done, QWidget *parent)
    : QWidget(parent)
    , m_done(std::move(done))
    , m_basedOn(new QButtonGroup(this))
    , m_ok(new QPushButton(QStringLiteral("OK"), this))
{
    setFixedWidth(sheetWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    layout->addWidget(sheetLabel(QStringLiteral("Trim"), 17, QFont::Bold, this));

    auto *basis = new QVBoxLayout;
    basis->setSpacing(8);
    basis->addWidget(sheetLabel(QStringLiteral("Based On"), 13, QFont::DemiBold, this));
    for (const TrimBasedOn choice : allTrimBasedOn) {
        auto *button = new QRadioButton(rawValue(choice), this);
        button->setObjectName(QStringLiteral("trimBasedOn%1").arg(int(choice)));
        // The enum value serves as the button's id, so options can turn the checked id straight
        // back into a choice.
        m_basedOn->addButton(button, int(choice));
        basis->addWidget(button);
    }
    // Must follow the loop, since button() returns null for an id that has not been added.
    m_basedOn->button(int(TrimBasedOn::transparentPixels))->setChecked(true);
    layout->addLayout(basis);
    layout->addWidget(separator(this));

    auto *sides = new QVBoxLayout;
    sides->setSpacing(8);
    sides->addWidget(sheetLabel(QStringLiteral("Trim Away"), 13, QFont::DemiBold, this));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    const std::array<QString, 4> names{QStringLiteral("Top"), QStringLiteral("Bottom"), QStringLiteral("Left"),
                                       QStringLiteral("Right")};
    for (size_t i = 0; i < names.size(); ++i) {
        auto *box = new QCheckBox(names[i], this);
        box->setObjectName(QStringLiteral("trim") + names[i]);
        // Ticked before the signal is connected. Otherwise the handler would run while m_sides is
        // still being filled and could meet a missing box.
        box->setChecked(true);
        // Fills two columns row by row: Top (0, 0), Bottom (0, 1), Left (1, 0), Right (1, 1).
        grid->addWidget(box, int(i / 2), int(i % 2));
        connect(box, &QCheckBox::toggled, this, [this] {
            // OK needs at least one ticked side, so a request that trims nothing cannot be
            // confirmed with the button.
            m_ok->setEnabled(std::any_of(m_sides.begin(), m_sides.end(), [](QCheckBox *b) { return b->isChecked(); }));
        });
        m_sides[i] = box;
    }
    grid->setColumnStretch(2, 1);
    sides->addLayout(grid);
    layout->addLayout(sides);
    layout->addWidget(separator(this));

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("trimCancel"));
    // Keeps Cancel from taking over the default role from OK when it gets the focus.
    cancel->setAutoDefault(false);
    m_ok->setObjectName(QStringLiteral("trimOK"));
    m_ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    NativeShortcut::bind(*this, m_ok, cancel);

    connect(cancel, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a sheet without a callback ignores the
        // click.
        if (m_done)
            m_done(std::nullopt);
    });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (m_done)
            m_done(options());
    });
}

TrimOptions TrimSheet::options() const
{
    TrimOptions request;
    // checkedId is -1 when no button is checked; max turns that into 0 before the cast.
    request.basedOn = TrimBasedOn(std::max(0, m_basedOn->checkedId()));
    // The indexes follow the order of names in the constructor; changing one without the other
    // would swap sides.
    request.top = m_sides[0]->isChecked();
    request.bottom = m_sides[1]->isChecked();
    request.left = m_sides[2]->isChecked();
    request.right = m_sides[3]->isChecked();
    request.tolerance = 0;
    return request;
}

#include "io/widgets/PSDConversionSheet.h"

#include <QBoxLayout>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

namespace {

QLabel *text(const QString &content, int pixelSize, QFont::Weight weight, QWidget *parent, bool dimmed)
{
    auto *label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    if (dimmed)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

PSDConversionSheet::PSDConversionSheet(const PSDConversionRequest &request, std::function<void(bool)> answer,
                                       QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(520, 360);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(24, 24, 24, 24);
    box->setSpacing(16);

    box->addWidget(text(request.title, 17, QFont::Bold, this, false));
    box->addWidget(text(request.isReading
                            ? QStringLiteral("Reading the file to see what needs converting.")
                            : QStringLiteral("Vellanor will convert these Photoshop features. Nothing is applied until you continue."),
                        13, QFont::Normal, this, true));

    if (request.isReading) {
        auto *row = new QWidget(this);
        row->setMinimumHeight(180);
        auto *rowBox = new QHBoxLayout(row);
        rowBox->setSpacing(10);
        rowBox->addStretch();
        auto *spinner = new QProgressBar(row);
        spinner->setObjectName(QStringLiteral("conversionSpinner"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(16);
        rowBox->addWidget(spinner);
        rowBox->addWidget(text(QStringLiteral("Reading the Photoshop file…"), 13, QFont::Normal, row, true));
        rowBox->addStretch();
        box->addWidget(row, 1);
    } else {
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("conversionList"));
        scroll->setWidgetResizable(true);
        scroll->setMinimumHeight(180);
        auto *content = new QWidget(scroll);
        auto *list = new QVBoxLayout(content);
        for (const PSDConversion &conversion : request.conversions) {
            auto *block = new QWidget(content);
            auto *blockBox = new QVBoxLayout(block);
            blockBox->setSpacing(4);
            blockBox->setContentsMargins(8, 4, 8, 4);
            blockBox->addWidget(text(conversion.layerName, 13, QFont::Bold, block, false));
            blockBox->addWidget(text(conversion.note, 13, QFont::Normal, block, false));
            list->addWidget(block);
        }
        list->addStretch();
        scroll->setWidget(content);
        box->addWidget(scroll, 1);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("conversionCancel"));
    cancel->setAutoDefault(false);
    auto *confirm = new QPushButton(request.confirmTitle, this);
    confirm->setObjectName(QStringLiteral("conversionConfirm"));
    confirm->setDefault(true);
    confirm->setEnabled(!request.isReading);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    box->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, [answer] {
        if (answer)
            answer(false);
    });
    connect(confirm, &QPushButton::clicked, this, [answer] {
        if (answer)
            answer(true);
    });
}

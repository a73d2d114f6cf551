/*
 * Shows what a Photoshop import would convert and hands the yes or no to a callback. The request's
 * entries are regrouped into one flat list of rows, a model serves those rows, and a delegate
 * sizes and draws them, telling headings from names through a role of the model. Model and
 * delegate must be given the same font, because the height of the name rows is computed from the
 * delegate's font alone. The request's reading flag decides whether the busy line or the list is
 * built, and also whether the confirming button can be pressed.
 */
#include "io/widgets/PSDConversionSheet.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <map>
#include <vector>

namespace {

// The rows of the list: each note once, as a heading in the order its first entry came, followed
// by the names of the layers it was given for, in their order (an entry given twice shows twice).
struct ConversionRow
{
    QString text;
    bool heading = false;
};

// Two passes: the first collects the names per note, the second writes them out. The map sorts by
// note, so order is kept beside it to remember first appearance. Entries (B, x), (A, y), (B, z)
// give the rows B, x, z, A, y; no entries give no rows.
std::vector<ConversionRow> groupedRows(const std::vector<PSDConversion> &conversions)
{
    std::vector<QString> order;
    std::map<QString, std::vector<QString>> layers;
    for (const PSDConversion &conversion : conversions) {
        std::vector<QString> &names = layers[conversion.note];
        // Empty only at a note's first entry, because every entry adds a name right after this
        // test; so each note enters order once.
        if (names.empty())
            order.push_back(conversion.note);
        names.push_back(conversion.layerName);
    }
    std::vector<ConversionRow> rows;
    // One row per entry plus one per note: 3 entries under 2 notes make 5 rows.
    rows.reserve(conversions.size() + order.size());
    for (const QString &note : order) {
        rows.push_back(ConversionRow{note, true});
        // The names can be moved out because each note is visited once and the map ends with this
        // function.
        for (QString &name : layers[note])
            rows.push_back(ConversionRow{std::move(name), false});
    }
    return rows;
}

// The rows as a list model: headings in bold, layer names in the list's font.
class ConversionModel : public QAbstractListModel
{
public:
    ConversionModel(std::vector<ConversionRow> rows, const QFont &font, QObject *parent)
        : QAbstractListModel(parent)
        , rows(std::move(rows))
        , nameFont(font)
        , headingFont(font)
    {
        headingFont.setWeight(QFont::Bold);
    }

    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(rows.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(rows.size()))
            return {};
        const ConversionRow &row = rows[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return row.text;
        case Qt::FontRole:
            // The delegate measures headings with the font returned here and the base delegate
            // draws with it, so wrapping and row height agree.
            return row.heading ? headingFont : nameFont;
        case headingRole:
            return row.heading;
        default:
            return {};
        }
    }

    // Enabled but not selectable: the rows draw in the normal text colour and take no selection.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

    static constexpr int headingRole = Qt::UserRole;

private:
    std::vector<ConversionRow> rows;
    QFont nameFont;
    QFont headingFont;
};

// A heading wraps to the list's width, with a gap above it; a layer's name is one line, indented
// under its heading, and its height is known without measuring it, so laying out thousands of
// rows costs next to nothing.
class ConversionDelegate : public QStyledItemDelegate
{
public:
    // The name height is fixed here from the font: one 16 pixels high gives rows of 20. The list
    // is also the parent and so deletes the delegate.
    ConversionDelegate(QListView *list, const QFont &font)
        : QStyledItemDelegate(list)
        , list(list)
        , nameHeight(QFontMetrics(font).height() + 2 * padding)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!index.data(ConversionModel::headingRole).toBool())
            return QSize(option.rect.width(), nameHeight);
        // Headings are measured in a rectangle so tall that in practice only the width limits the
        // text. A text height of 32 gives a row of 8 + 32 + 4 = 44.
        const QFont headingFont = index.data(Qt::FontRole).value<QFont>();
        const QRect text = QFontMetrics(headingFont).boundingRect(QRect(0, 0, textWidth(), 100'000),
                                                                  Qt::TextWordWrap, index.data().toString());
        return QSize(option.rect.width(), gap + text.height() + 2 * padding);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The option is const, so a copy is adjusted; the base class then places the text inside
        // the copy's rectangle.
        QStyleOptionViewItem placed = option;
        if (index.data(ConversionModel::headingRole).toBool()) {
            placed.rect.adjust(0, index.row() == 0 ? 0 : gap, 0, 0);
            placed.features |= QStyleOptionViewItem::WrapText;
        } else {
            placed.rect.adjust(indent, 0, 0, 0);
        }
        QStyledItemDelegate::paint(painter, placed, index);
    }

private:
    static constexpr int indent = 16;
    static constexpr int gap = 8;
    static constexpr int padding = 2;

    // The width a heading's text wraps at: the list's, less the item's text margins.
    int textWidth() const { return std::max(list->viewport()->width() - 24, 40); }

    QListView *list;
    int nameHeight;
};

// The parent owns the label. The plain text format keeps markup characters in the content from
// being interpreted as rich text.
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

// The middle part is the only item added with a stretch factor, so spare height goes to it.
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
        // An empty range turns the bar into a busy indicator that needs no progress value.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(16);
        rowBox->addWidget(spinner);
        rowBox->addWidget(text(QStringLiteral("Reading the Photoshop file…"), 13, QFont::Normal, row, true));
        rowBox->addStretch();
        box->addWidget(row, 1);
    } else {
        // Thousands of notes stay one view: its rows are laid out and drawn as they come on screen.
        auto *list = new QListView(this);
        list->setObjectName(QStringLiteral("conversionList"));
        list->setMinimumHeight(180);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setWordWrap(true); // headings wrap, and are laid out again when the width changes
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        QFont font = list->font();
        font.setPixelSize(13);
        // The view takes ownership of neither model nor delegate; both have the list as parent and
        // are deleted with it.
        list->setModel(new ConversionModel(groupedRows(request.conversions), font, list));
        list->setItemDelegate(new ConversionDelegate(list, font));
        box->addWidget(list, 1);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("conversionCancel"));
    // In a dialog an auto-default button takes over Enter once it has the focus; switched off,
    // Enter stays with the confirming button.
    cancel->setAutoDefault(false);
    auto *confirm = new QPushButton(request.confirmTitle, this);
    confirm->setObjectName(QStringLiteral("conversionConfirm"));
    confirm->setDefault(true);
    // While the file is being read only Cancel can answer.
    confirm->setEnabled(!request.isReading);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    box->addLayout(buttons);

    // Each connection holds its own copy of the callback, so nothing has to be stored in the
    // sheet; an empty callback makes the click do nothing.
    connect(cancel, &QPushButton::clicked, this, [answer] {
        if (answer)
            answer(false);
    });
    connect(confirm, &QPushButton::clicked, this, [answer] {
        if (answer)
            answer(true);
    });
}

/*
 * Lists the faces, each drawn in itself where it can spell its own name, and reports highlighted
 * faces for preview. The costly parts are put off: a job shared by all pickers tests the faces in
 * the thread pool, and the list is filled when the popup first opens. Until then the box holds
 * just the names sync() has given it. While the popup is open sync() changes nothing, so previews
 * cannot move the list under the user.
 */
#include "tools/widgets/TypeFontPicker.h"

#include "app/RunLogged.h"
#include "tools/TextLayout.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontInfo>
#include <QPainter>
#include <QRawFont>
#include <QStyleOptionComboBox>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// The own-name job's future: empty until the first picker starts the job.
std::optional<QFuture<TypeFontPicker::OwnNames>> &preparing()
{
    static std::optional<QFuture<TypeFontPicker::OwnNames>> future;
    return future;
}

// Face name to whether it draws its own name, as far as known on the GUI thread; only grows.
TypeFontPicker::OwnNames &ownNames()
{
    static TypeFontPicker::OwnNames names;
    return names;
}

// The style whose size the faces are loaded at to test them and to list them.
LayerTextStyle sampleStyle()
{
    LayerTextStyle style;
    style.fontSize = 72;
    style.tracking = 0;
    return style;
}

// ASCII letters, and letters by Unicode above ASCII; digits, spaces and symbols do not count.
bool isLetter(char32_t code)
{
    if (code < 128)
        return (code >= U'A' && code <= U'Z') || (code >= U'a' && code <= U'z');
    return QChar::isLetter(code);
}

} // namespace

const QString TypeFontPicker::multiple = QStringLiteral("(Multiple)");

TypeFontPicker::TypeFontPicker(Preview preview, QWidget *parent)
    : QComboBox(parent)
    , m_preview(std::move(preview))
{
    setAccessibleName(QStringLiteral("Font"));
    // Started by the first picker only; later ones share its result.
    if (!preparing())
        preparing() = prepareOwnNames();
    connect(this, &QComboBox::highlighted, this, [this](int index) {
        runLogged("previewing a face", [&] {
            // Only highlights in the open popup count as previews, and the "(Multiple)" row names
            // no face.
            if (view()->isVisible() && !isMultiple(index) && m_preview)
                m_preview(PreviewStep::Preview, itemText(index));
        });
    });
    // The popup is a window of its own, and its hiding is what ends a preview.
    view()->window()->installEventFilter(this);
}

bool TypeFontPicker::drawsOwnName(const QString &name)
{
    const QRawFont raw = QRawFont::fromFont(TextLayout::font(sampleStyle(), name));
    const bool loaded = raw.isValid();
    // Goes by whole code points, so a letter stored as a surrogate pair is tested as one. A face
    // that did not load fails at the first letter.
    for (const char32_t code : name.toUcs4()) {
        if (isLetter(code) && !(loaded && raw.supportsCharacter(code)))
            return false;
    }
    return true;
}

QFuture<TypeFontPicker::OwnNames> TypeFontPicker::prepareOwnNames()
{
    // The names are fetched on the calling thread; only the tests run in the pool.
    return QtConcurrent::run(QThreadPool::globalInstance(), [names = TextLayout::availableFonts()] {
        OwnNames result;
        // Whatever cannot be answered here is tested again when a popup needs it.
        runLogged("testing the faces' own names", [&] {
            result.reserve(names.size());
            for (const QString &name : names)
                result.insert(name, drawsOwnName(name));
        });
        return result;
    });
}

bool TypeFontPicker::isMultiple(int index) const
{
    // Compares the item's data, not its text. Face rows carry no such data, and an index without a
    // row gives an empty string, so both answer false.
    return itemData(index).toString() == multiple;
}

void TypeFontPicker::showMultiple()
{
    if (!isMultiple(0))
        insertItem(0, multiple, multiple);
    setCurrentIndex(0);
}

void TypeFontPicker::hideMultiple()
{
    if (isMultiple(0))
        removeItem(0);
}

void TypeFontPicker::sync(const QString &name)
{
    if (view()->isVisible())
        return;
    if (name.isEmpty()) {
        showMultiple();
        return;
    }
    hideMultiple();
    if (currentIndex() >= 0 && itemText(currentIndex()) == name)
        return;
    int index = findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Before the list is filled, or for a face that is not available, the name has no row yet and
    // gets one at the end.
    if (index < 0) {
        addItem(name);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

void TypeFontPicker::showPopup()
{
    fillList();
    QComboBox::showPopup();
}

void TypeFontPicker::fillList()
{
    if (m_filled)
        return;
    const int current = currentIndex();
    QString currentName;
    if (current >= 0 && !isMultiple(current))
        currentName = itemText(current);
    QStringList names = TextLayout::availableFonts();
    // A current face that is not available keeps a row, so filling the list does not lose it.
    if (!currentName.isEmpty() && !names.contains(currentName, Qt::CaseSensitive))
        names.append(currentName);
    std::sort(names.begin(), names.end());

    // Clearing and refilling moves the current index; listeners must not take that for a change of
    // face.
    const QSignalBlocker blocker(this);
    clear();
    addItems(names);
    const int pixelSize = QFontInfo(font()).pixelSize();
    const LayerTextStyle sample = sampleStyle();
    OwnNames &known = ownNames();
    for (int i = 0; i < names.size(); ++i) {
        // The job's answers are taken only while nothing is known yet, and waiting for them is
        // avoided: a face without an answer is tested on the spot and remembered.
        if (known.isEmpty() && preparing() && preparing()->isFinished() && preparing()->resultCount() > 0)
            known = preparing()->result();
        const QString &name = names.at(i);
        auto found = known.constFind(name);
        if (found == known.constEnd())
            found = known.insert(name, drawsOwnName(name));
        if (*found) {
            QFont face = TextLayout::font(sample, name);
            // The sample is made at size 72; the row needs the size of the box's own font.
            face.setPixelSize(pixelSize);
            setItemData(i, face, Qt::FontRole);
        }
    }
    if (!currentName.isEmpty())
        setCurrentIndex(findText(currentName, Qt::MatchExactly | Qt::MatchCaseSensitive));
    else
        showMultiple();
    m_filled = true;
}

void TypeFontPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Shortens a long name with an ellipsis to fit the edit field, here for painting only; the
    // item keeps its full text.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
    style()->drawControl(QStyle::CE_ComboBoxLabel, &option, &painter, this);
}

bool TypeFontPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched == view()->window()) {
        // Qt hides the popup before it emits activated(). Queuing the End step lets a chosen face
        // be kept first, while a popup closed without a choice still ends its preview.
        QMetaObject::invokeMethod(
            this,
            [this] {
                runLogged("ending a face preview", [this] {
                    if (m_preview)
                        m_preview(PreviewStep::End, QString());
                });
            },
            Qt::QueuedConnection);
    }
    return QComboBox::eventFilter(watched, event);
}

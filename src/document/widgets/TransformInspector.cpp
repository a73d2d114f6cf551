/*
 * Shows the session's transform as editable values and turns input into edits of that transform.
 * Input from the value fields, the sampling list and the flips runs through change, which opens an
 * edit if needed and previews a modified copy of its box. The session's changed signal then leads
 * to synchronize, which writes the session's state back into the widgets. The value fields call
 * finish when a drag or typing ends, and that commits an edit they opened. An explicit edit waits
 * for Apply or Cancel instead.
 */
#include "document/widgets/TransformInspector.h"

#include "widgets/HeldModifiers.h"
#include "widgets/NativeShortcut.h"
#include "widgets/StripOverflowArrows.h"
#include "session/EditorSession.h"
#include "document/LayerSampling.h"
#include "document/widgets/TransformValueField.h"
#include "panels/LayerIcons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <cmath>

namespace {

bool held(Qt::KeyboardModifier modifier)
{
    return HeldModifiers::shared()->modifiers & modifier;
}

} // namespace

// Builds the widgets first and connects the session last, because synchronize touches nearly all
// of them, including the animation.
TransformInspector::TransformInspector(EditorSession &session, QWidget *parent)
    : ToolHeaderBar(QStringLiteral("Transform"), parent)
    , session(session)
{
    autoSelectBox = new QCheckBox(QStringLiteral("Auto Select"), this);
    autoSelectBox->setObjectName(QStringLiteral("transformAutoSelect"));
    autoSelectBox->setToolTip(
        QStringLiteral("Select layers by clicking the canvas. Hold Ctrl to turn it the other way while you click."));
    connect(autoSelectBox, &QCheckBox::toggled, this, [this](bool checked) {
        // The box shows the stored setting inverted while Ctrl is down, so the same comparison
        // undoes the inversion here. With the setting off and Ctrl held the box appears ticked; a
        // click unticks it, and false != true stores on, which is what the box shows once Ctrl is
        // released. The ratio lock does the same with Shift.
        this->session.setTransformAutoSelect(checked != held(Qt::ControlModifier));
    });

    showControlsBox = new QCheckBox(QStringLiteral("Show Controls"), this);
    showControlsBox->setObjectName(QStringLiteral("showTransformControls"));
    showControlsBox->setToolTip(QStringLiteral(
        "Show the transform box and handles (Ctrl+H). When hidden, drag anywhere to move the layer."));
    connect(showControlsBox, &QCheckBox::toggled, this,
            [this](bool checked) { this->session.setShowsTransformControls(checked); });

    // Has no parent yet; the scroll area takes ownership in setWidget.
    auto *fields = new QWidget;
    fields->setObjectName(QStringLiteral("transformFields"));
    auto *fieldsLayout = new QHBoxLayout(fields);
    fieldsLayout->setContentsMargins(18, 0, 18, 0);
    fieldsLayout->setSpacing(12);

    const auto finish = [this] { this->finish(); };
    const auto field = [&](const QString &label, const QString &unit, double minimum, double maximum, int width,
                           std::function<void(double)> onValue) {
        auto *made = new TransformValueField(label, unit, minimum, maximum, this->session, finish,
                                             std::move(onValue), fields);
        made->setFixedWidth(width);
        return made;
    };
    xField = field(QStringLiteral("X"), {}, -30000, 30000, 85,
                   [this](double v) { change([v](LayerTransform &box) { box.x = v; }); });
    yField = field(QStringLiteral("Y"), {}, -30000, 30000, 85,
                   [this](double v) { change([v](LayerTransform &box) { box.y = v; }); });
    widthField = field(QStringLiteral("W"), {}, 1, 30000, 85, [this](double v) { resizeBox(v, true); });
    heightField = field(QStringLiteral("H"), {}, 1, 30000, 85, [this](double v) { resizeBox(v, false); });
    fieldsLayout->addWidget(xField);
    fieldsLayout->addWidget(yField);
    fieldsLayout->addWidget(widthField);
    fieldsLayout->addWidget(heightField);

    lockButton = new QToolButton(fields);
    lockButton->setObjectName(QStringLiteral("locksTransformRatio"));
    lockButton->setCheckable(true);
    lockButton->setAutoRaise(true);
    lockButton->setToolTip(
        QStringLiteral("Lock aspect ratio. Hold Shift while dragging a handle to turn it the other way."));
    applyLockIcon();
    connect(lockButton, &QToolButton::toggled, this, [this](bool checked) {
        this->session.setLocksTransformRatio(checked != held(Qt::ShiftModifier));
    });
    fieldsLayout->addWidget(lockButton);

    scaleField = field(QStringLiteral("Scale"), QStringLiteral("%"), 0.1, 30000, 110, [this](double v) {
        // The same reference size that synchronize uses to show the percentage, read before change
        // can open an edit.
        const QSizeF pixels = pixelSize();
        change([v, pixels](LayerTransform &box) { box = box.scaled(v, pixels); });
    });
    scaleField->setToolTip(QStringLiteral("Scale width and height together, about the center"));
    fieldsLayout->addWidget(scaleField);
    // fmod drops full turns and keeps the sign: 370 becomes 10, -450 becomes -90 and 360 becomes
    // 0.
    angleField = field(QStringLiteral("\u00B0"), {}, -360, 360, 75,
                       [this](double v) { change([v](LayerTransform &box) { box.angle = std::fmod(v, 360.0); }); });
    fieldsLayout->addWidget(angleField);

    samplingBox = new QComboBox(fields);
    samplingBox->setObjectName(QStringLiteral("transformSampling"));
    samplingBox->setFixedWidth(170);
    for (const LayerSampling sampling : {LayerSampling::nearest, LayerSampling::smooth, LayerSampling::highQuality})
        samplingBox->addItem(rawValue(sampling), int(sampling));
    // activated reports a user's choice, not an index set by code, so synchronize does not open an
    // edit through this handler. The item data carries the enum value, which makes the handler
    // independent of the list order.
    connect(samplingBox, &QComboBox::activated, this, [this](int index) {
        const auto sampling = LayerSampling(samplingBox->itemData(index).toInt());
        change([sampling](LayerTransform &box) { box.sampling = sampling; });
    });
    fieldsLayout->addWidget(samplingBox);

    auto *flipH = new QPushButton(QStringLiteral("Flip H"), fields);
    flipH->setObjectName(QStringLiteral("flipHorizontal"));
    // Toggles the flag on the pending box, so a second click undoes the first. Nothing here calls
    // finish, so an edit opened by the flip is still pending afterwards.
    connect(flipH, &QPushButton::clicked, this, [this] { change([](LayerTransform &box) { box.flipX = !box.flipX; }); });
    auto *flipV = new QPushButton(QStringLiteral("Flip V"), fields);
    flipV->setObjectName(QStringLiteral("flipVertical"));
    connect(flipV, &QPushButton::clicked, this, [this] { change([](LayerTransform &box) { box.flipY = !box.flipY; }); });
    fieldsLayout->addWidget(flipH);
    fieldsLayout->addWidget(flipV);
    fieldsLayout->addStretch(1);

    fieldsScroll = new QScrollArea(this);
    fieldsScroll->setObjectName(QStringLiteral("transformScroll"));
    fieldsScroll->setWidget(fields);
    fieldsScroll->setWidgetResizable(true);
    fieldsScroll->setFrameShape(QFrame::NoFrame);
    fieldsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fieldsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Must follow the last field added: the size hint is that of the complete row, and with the
    // vertical scroll bar off a lower height would cut the fields.
    fieldsScroll->setFixedHeight(fields->sizeHint().height());
    new StripOverflowArrows(fieldsScroll);

    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelTransform"));
    connect(cancelButton, &QPushButton::clicked, this, [this] { this->session.cancelTransform(); });
    applyButton = new QPushButton(QStringLiteral("Apply"), this);
    applyButton->setObjectName(QStringLiteral("applyTransform"));
    connect(applyButton, &QPushButton::clicked, this, [this] { this->session.commitTransform(); });
    NativeShortcut::bind(*this, applyButton, cancelButton);

    pendingButtons = new QWidget(this);
    pendingButtons->setObjectName(QStringLiteral("pendingTransform"));
    auto *pendingLayout = new QHBoxLayout(pendingButtons);
    pendingLayout->setContentsMargins(0, 0, 0, 0);
    pendingLayout->setSpacing(12);
    pendingLayout->addWidget(cancelButton);
    pendingLayout->addWidget(applyButton);
    // The pair is faded rather than hidden, so it keeps its place in the row and the fields do not
    // move when it appears.
    pendingOpacity = new QGraphicsOpacityEffect(pendingButtons);
    pendingOpacity->setOpacity(0);
    pendingButtons->setGraphicsEffect(pendingOpacity);
    // Zero opacity does not stop clicks. Without this attribute the invisible buttons could still
    // be pressed, and without NoFocus below Tab could reach them.
    pendingButtons->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    cancelButton->setFocusPolicy(Qt::NoFocus);
    applyButton->setFocusPolicy(Qt::NoFocus);
    pendingFade = new QPropertyAnimation(pendingOpacity, "opacity", this);
    pendingFade->setDuration(120);
    QEasingCurve ease(QEasingCurve::BezierSpline);
    // Starts fast and slows down towards the end value.
    ease.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    pendingFade->setEasingCurve(ease);

    // Each widget goes in just before the row's last item, so the widgets keep the order of these
    // calls and that item stays at the end.
    for (QWidget *widget : {static_cast<QWidget *>(autoSelectBox), static_cast<QWidget *>(showControlsBox)})
        row->insertWidget(row->count() - 1, widget);
    row->insertWidget(row->count() - 1, fieldsScroll, 1);
    row->insertWidget(row->count() - 1, pendingButtons, 0);
    // Takes the stretch from the last item, leaving spare width to the scroll area, which was
    // inserted with stretch 1.
    row->setStretch(row->count() - 1, 0);

    connect(&session, &EditorSession::changed, this, &TransformInspector::synchronize);
    // The Auto Select box and the lock button depend on Ctrl and Shift, so a key press or release
    // must refresh them even when the session has not changed.
    connect(HeldModifiers::shared(), &HeldModifiers::changed, this, &TransformInspector::synchronize);
    synchronize();
}

LayerTransform TransformInspector::value() const
{
    if (session.transformEdit)
        return session.transformEdit->box;
    if (const LayerHandle active = session.activeLayer())
        return session.editedTransform(*active);
    // Gives the fields something to show when there is neither an edit nor an active layer.
    // pixelSize may fall back to this box too, which is then measured against itself.
    LayerTransform none;
    none.width = 1;
    none.height = 1;
    none.sampling = LayerSampling::highQuality;
    return none;
}

QSizeF TransformInspector::pixelSize() const
{
    if (const std::optional<QSizeF> size = session.transformPixelSize())
        return *size;
    // Takes the layer's stored size, not that of value(): during an edit value() is the pending
    // box, and comparing it with itself would hide the scaling.
    if (const LayerHandle active = session.activeLayer())
        return QSizeF(active->transform.width, active->transform.height);
    const LayerTransform box = value();
    return QSizeF(box.width, box.height);
}

// An edit that is already open is reused however it was opened, so a typed value refines a
// transform begun elsewhere. The function works on a copy, and the session learns of the result
// through previewTransform alone.
void TransformInspector::change(const std::function<void(LayerTransform &)> &edit)
{
    if (!session.transformEdit) {
        session.beginTransform(false, true);
        // beginTransform can leave no edit open; the input is then dropped, and the pointer-like
        // access below would be invalid without this check.
        if (!session.transformEdit)
            return;
    }
    LayerTransform box = session.transformEdit->box;
    edit(box);
    session.previewTransform(box);
}

// Reads the stored lock, not the Shift-inverted state of the button, so stepping a field by ten
// with Shift does not change how the sides are tied.
void TransformInspector::resizeBox(double v, bool isWidth)
{
    const bool locked = session.locksTransformRatio;
    change([v, isWidth, locked](LayerTransform &box) {
        if (isWidth) {
            // The other side must be computed before the edited one is overwritten. For a 200 x
            // 100 box and v = 300 the height becomes 300 * 100 / 200 = 150; with the width
            // assigned first it would be 300 * 100 / 300 = 100, and the ratio would be lost.
            if (locked)
                box.height = v * box.height / box.width;
            box.width = v;
        } else {
            if (locked)
                box.width = v * box.width / box.height;
            box.height = v;
        }
    });
}

// Fields call this whenever a drag or typing ends, even if nothing was changed. The fromFields
// test keeps a mere change of focus from committing a transform that was opened in another way.
void TransformInspector::finish()
{
    if (session.transformEdit && session.transformEdit->fromFields)
        session.commitTransform();
}

void TransformInspector::applyLockIcon()
{
    // The colour is drawn into the pixmap, so the icon does not follow the palette by itself;
    // changeEvent calls this again when the palette changes.
    const QColor color = palette().color(QPalette::Active, QPalette::Text);
    lockButton->setIcon(QIcon(LayerIcons::pixmap(LayerIcon::link, 16, color, devicePixelRatioF())));
}

// Receives keys that the focused child has not consumed. The value fields handle Return, Enter and
// Escape themselves, so this serves the rest of the bar, and unlike finish it commits an edit of
// any origin.
void TransformInspector::keyPressEvent(QKeyEvent *event)
{
    if (session.transformEdit && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        session.commitTransform();
        return;
    }
    if (session.transformEdit && event->key() == Qt::Key_Escape) {
        session.cancelTransform();
        return;
    }
    ToolHeaderBar::keyPressEvent(event);
}

void TransformInspector::changeEvent(QEvent *event)
{
    ToolHeaderBar::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyLockIcon();
}

void TransformInspector::synchronize()
{
    TransformValueField *const all[] = {xField, yField, widthField, heightField, scaleField, angleField};
    if (session.activeLayerID != lastActiveID) {
        // Stored before the focus is cleared: losing focus can commit a field edit at once, and if
        // that signals a change, the nested call must not enter this block again.
        lastActiveID = session.activeLayerID;
        // A focused field ignores new text in sync, so it would go on showing what was typed for
        // the previous layer.
        if (QWidget *focused = focusWidget(); focused && isAncestorOf(focused))
            focused->clearFocus();
        // A drag still running on a label must not carry on into the newly active layer.
        for (TransformValueField *field : all)
            field->endScrub();
    }

    const QString title = session.transformTargetsMask() ? QStringLiteral("Transform Mask") : QStringLiteral("Transform");
    if (titleLabel->text() != title)
        titleLabel->setText(title);
    {
        // Without the blockers setChecked would emit toggled, and the handlers would write the
        // settings back to the session during a refresh.
        const QSignalBlocker autoSelect(autoSelectBox), controls(showControlsBox), lock(lockButton);
        autoSelectBox->setChecked(session.transformAutoSelect != held(Qt::ControlModifier));
        showControlsBox->setChecked(session.showsTransformControls);
        lockButton->setChecked(session.locksTransformRatio != held(Qt::ShiftModifier));
    }

    const LayerTransform box = value();
    xField->sync(box.x);
    yField->sync(box.y);
    widthField->sync(box.width);
    heightField->sync(box.height);
    scaleField->sync(box.scalePercent(pixelSize()));
    angleField->sync(box.angle);
    {
        const QSignalBlocker blocker(samplingBox);
        samplingBox->setCurrentIndex(samplingBox->findData(int(box.sampling)));
    }

    bool shows = false;
    if (session.transformEdit) {
        // Pending distort corners disable the whole strip, so the box cannot be changed from here
        // until they are gone.
        fieldsScroll->widget()->setEnabled(!session.transformEdit->corners);
        // Both buttons are enabled for any open edit, although they become visible for an explicit
        // one alone.
        cancelButton->setEnabled(true);
        applyButton->setEnabled(true);
        shows = session.transformEdit->isExplicit;
    } else {
        fieldsScroll->widget()->setEnabled(session.canTransform());
        cancelButton->setEnabled(false);
        applyButton->setEnabled(false);
    }
    // Acts on a change of state only; otherwise each refresh during a drag would restart the fade.
    if (shows != showsPendingButtons) {
        showsPendingButtons = shows;
        pendingButtons->setAttribute(Qt::WA_TransparentForMouseEvents, !shows);
        cancelButton->setFocusPolicy(shows ? Qt::StrongFocus : Qt::NoFocus);
        applyButton->setFocusPolicy(shows ? Qt::StrongFocus : Qt::NoFocus);
        pendingFade->stop();
        // Starts from the opacity reached so far. If the pair must vanish when it is at 0.4, it
        // fades from 0.4 to 0 without first jumping to full.
        pendingFade->setStartValue(pendingOpacity->opacity());
        pendingFade->setEndValue(shows ? 1.0 : 0.0);
        pendingFade->start();
    }
}

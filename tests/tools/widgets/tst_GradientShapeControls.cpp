/*
 * Drives the gradient and shape option bars against a real EditorSession and checks both
 * directions: a click or typed value changes the session, and a session change refreshes the bar.
 * Widgets are looked up by object name, so renaming one in a bar breaks these tests. The last two
 * tests leave the bars: one checks how CanvasView snaps an angle, the other paints a shape draft
 * into an image and counts the painted rows.
 */
#include "tools/widgets/GradientControls.h"
#include "tools/widgets/ShapeControls.h"

#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "tools/widgets/SelectionAmountField.h"

#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {

void open(EditorSession &session)
{
    // The fields are assigned directly, so a test whose bar already exists needs a later session
    // call or signal before the widgets catch up.
    CanvasDocument document(200, 100);
    const QImage white = QImage(200, 100, QImage::Format_RGBA8888_Premultiplied);
    ImageLayer layer(ImportedImage(white, QImage(), QStringLiteral("Layer")), QPointF(0, 0));
    document.layers.push_back(layer);
    session.document = document;
    session.activeLayerID = layer.id;
    session.selectedLayerIDs = {layer.id};
}

template <typename T = QWidget>
T *named(QWidget *bar, const char *name)
{
    // Gives null for an unknown name. gradientBar checks its names first, because the later lines
    // dereference the result at once.
    return bar->findChild<T *>(QLatin1String(name));
}

} // namespace

class tst_GradientShapeControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gradientBar();
    void shapeBar();
    void snappedTurnsInEighths();
    void drafts_data();
    void drafts();
};

void tst_GradientShapeControls::gradientBar()
{
    EditorSession session;
    QWidget window;
    auto *bar = new GradientControls(session, &window);
    for (const char *name : {"gradientLinear", "gradientRadial", "gradientSwatch", "gradientStyle", "gradientReverse",
                             "gradientOpacitySlider", "gradientOpacity", "gradientCancel", "gradientApply"})
        QVERIFY2(named(bar, name), name);
    QCOMPARE(named(bar, "gradientSwatch")->size(), QSize(56, 18));
    QCOMPARE(named<QComboBox>(bar, "gradientStyle")->count(), 2);
    // The slider counts tenths of a percent: 10 is 1%, 500 is an opacity of 0.5 and reads "50" in
    // the field, 1000 is 100%.
    QCOMPARE(named<QSlider>(bar, "gradientOpacitySlider")->minimum(), 10);
    QCOMPARE(named<QSlider>(bar, "gradientOpacitySlider")->maximum(), 1000);
    QVERIFY(!bar->isEnabled()); // no document

    open(session);
    session.tool = NavigationTool::gradient;
    session.setGradientSettings(GradientSettings{});
    QVERIFY(bar->isEnabled());
    // isHidden reads the widget's own state. isVisible would be false throughout, because the
    // window is never shown.
    QVERIFY(named(bar, "gradientApply")->isHidden());
    session.beginGradient(QPointF(10, 10));
    QVERIFY(!named(bar, "gradientApply")->isHidden());
    QVERIFY(!named(bar, "gradientCancel")->isHidden());

    // Each control writes one member; synchronising writes nothing back.
    named<QToolButton>(bar, "gradientRadial")->click();
    QCOMPARE(session.gradientSettings.shape, GradientShape::radial);
    named<QSlider>(bar, "gradientOpacitySlider")->setValue(500);
    QCOMPARE(session.gradientSettings.opacity, 0.5);
    QCOMPARE(named<QLineEdit>(bar, "gradientOpacity")->text(), QStringLiteral("50"));
    GradientSettings low = session.gradientSettings;
    // 0.004 would be slider step 4, below the minimum of 10, so the slider rests at 10. If that
    // clamped value were written back, the opacity would become 0.01.
    low.opacity = 0.004;
    session.setGradientSettings(low);
    QCOMPARE(named<QSlider>(bar, "gradientOpacitySlider")->value(), 10);
    QCOMPARE(session.gradientSettings.opacity, 0.004);

    named<QPushButton>(bar, "gradientCancel")->click();
    QVERIFY(!session.gradientEdit);
    QVERIFY(named(bar, "gradientApply")->isHidden());
    session.setIsProjectBusy(true);
    session.showsBusyIndicator = true;
    // The busy field is assigned directly, so the signal is sent by hand to make the bar refresh.
    Q_EMIT session.changed();
    QVERIFY(!bar->isEnabled());
}

void tst_GradientShapeControls::shapeBar()
{
    EditorSession session;
    open(session);
    QWidget window;
    auto *bar = new ShapeControls(session, &window);
    QVERIFY(bar->isEnabled());
    QVERIFY(named(bar, "shapeWidthGroup")->isHidden());
    QVERIFY(!named(bar, "shapeRadiusGroup")->isHidden());
    named<QToolButton>(bar, "shapeLine")->click();
    QCOMPARE(session.currentShapeKind, ShapeKind::line);
    QVERIFY(!named(bar, "shapeWidthGroup")->isHidden());
    QVERIFY(named(bar, "shapeRadiusGroup")->isHidden());
    named<QToolButton>(bar, "shapeEllipse")->click();
    QVERIFY(named(bar, "shapeWidthGroup")->isHidden());
    QVERIFY(named(bar, "shapeRadiusGroup")->isHidden());
    QCOMPARE(named(bar, "shapeFill")->size(), QSize(36, 18));

    // A width typed past the slider's range.
    auto *field = named<QLineEdit>(bar, "shapeWidth");
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("300"));
    QTest::keyClick(field, Qt::Key_Return);
    // The session takes the full 300 while the slider stops at its end, 100. Storing the slider's
    // clamped value would cut the width to 100 and change the text too.
    QCOMPARE(session.shapeLineWidth, 300.0);
    QCOMPARE(named<QSlider>(bar, "shapeWidthSlider")->value(), 100);
    QCOMPARE(field->text(), QStringLiteral("300"));
    QCOMPARE(named<QSlider>(bar, "shapeWidthSlider")->minimum(), 1);
    QCOMPARE(named<QSlider>(bar, "shapeRadiusSlider")->minimum(), 0);
    named<QSlider>(bar, "shapeWidthSlider")->setValue(40);
    QCOMPARE(session.shapeLineWidth, 40.0);

    // A kind button drops a draft.
    session.tool = NavigationTool::shape;
    session.beginShape(QPointF(5, 5));
    named<QToolButton>(bar, "shapeRectangle")->click();
    QVERIFY(!session.shapeDraft);
}

void tst_GradientShapeControls::snappedTurnsInEighths()
{
    // The distance to the second point is kept and only the angle is rounded. (10, 3) lies at
    // about 17 degrees, nearest to 0, and its length is the root of 109, so it lands on (10.44,
    // 0). (10, 9) lies at about 42 degrees and goes to 45, where x equals y.
    const QPointF p = CanvasView::snapped(QPointF(10, 3), QPointF(0, 0));
    QVERIFY(std::abs(p.x() - 10.44) < 0.01);
    QVERIFY(std::abs(p.y()) < 0.01);
    const QPointF diagonal = CanvasView::snapped(QPointF(10, 9), QPointF(0, 0));
    QVERIFY(std::abs(diagonal.x() - diagonal.y()) < 1e-9);
}

void tst_GradientShapeControls::drafts_data()
{
    // Kept as a plain int and cast to ShapeKind in drafts, so the rows depend on the numeric
    // values of that enum.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("painted"); // rows of painted pixels, -1 for any
    QTest::newRow("horizontal line") << 2 << QPointF(150, 36) << 1.0 << -1;
    // Start and end share y 36, so the rectangle has no height and must paint nothing, while a
    // line with the same points must show.
    QTest::newRow("flat rectangle") << 0 << QPointF(150, 36) << 1.0 << 0;
    // At 1/8 the line runs from (1.25, 4.5) to (23.75, 4.5) and its width of 2 shrinks to 0.25
    // pixel. It must still fill one row instead of fading away.
    QTest::newRow("line at 1/8") << 2 << QPointF(190, 36) << 0.125 << 1;
}

void tst_GradientShapeControls::drafts()
{
    QFETCH(int, kind);
    QFETCH(QPointF, end);
    QFETCH(double, scale);
    QFETCH(int, painted);
    EditorSession session;
    open(session);
    session.tool = NavigationTool::shape;
    session.setShapeKind(ShapeKind(kind));
    session.setShapeLineWidth(2);
    CanvasView view(session);
    session.beginShape(QPointF(10, 36));
    session.dragShape(end, false, false);
    QImage target(200, 100, QImage::Format_RGBA8888_Premultiplied);
    target.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels of target are read.
        QPainter painter(&target);
        view.drawShapeDraft(scale, [scale](QPointF p) { return p * scale; }, painter, QImage());
    }
    int rows = 0;
    // Counts the rows holding at least one pixel above half alpha, so faint antialiased edges do
    // not add rows.
    for (int y = 0; y < target.height(); ++y) {
        bool any = false;
        for (int x = 0; x < target.width(); ++x)
            any = any || qAlpha(target.pixel(x, y)) > 128;
        rows += any ? 1 : 0;
    }
    if (painted < 0)
        QVERIFY(rows > 0);
    else
        QCOMPARE(rows, painted);
}

// The moc include that follows is needed because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(tst_GradientShapeControls)
#include "tst_GradientShapeControls.moc"

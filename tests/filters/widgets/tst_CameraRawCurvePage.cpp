// The Curve section of the camera-raw panel on a real session with a Camera Raw edit open: the
// page's controls, and presses, drags and double-clicks on its graph.
#include "filters/widgets/CameraRawCurveControls.h"
#include "filters/widgets/CameraRawCurveGraph.h"

#include "filters/CameraRawFixture.h"
#include "filters/widgets/CameraRawSlider.h"
#include "tools/widgets/PickerField.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStyleFactory>
#include <QtTest>

#include <map>
#include <stdexcept>

using namespace PanelFixtures;

namespace {

// Inheriting the constructors lets a test write Session s(false) for a session without an edit.
// The two helpers narrow the fixture's raw settings to their curve part.
struct Session : CameraRawFixture
{
    using CameraRawFixture::CameraRawFixture;
    // Returns a copy, so a curve kept in a local variable is a snapshot that later edits to the
    // session leave alone.
    CameraRawCurveSettings curve() const { return raw().curve; }
    void setCurve(const std::function<void(CameraRawCurveSettings &)> &change)
    {
        setRaw([&](CameraRawSettings &r) { change(r.curve); });
    }
};

// The page shown 300 pixels wide, so its graph is 300 × 150.
struct Page
{
    // Declared before graph on purpose: members are built in declaration order, and graph is
    // looked up inside the finished page.
    CameraRawCurveControls page;
    // A child widget of page, so it lives exactly as long as page does and is not deleted here.
    QWidget *graph;

    explicit Page(EditorSession &session)
        : page(session, nullptr)
        , graph(page.findChild<QWidget *>(QStringLiteral("cameraRawCurveGraph")))
    {
        page.resize(300, 700);
        page.show();
        settle();
    }

    // Searches the whole widget tree below the page. A missing name ends the run through qFatal,
    // so callers use the result without a null check.
    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        T *found = page.findChild<T *>(name);
        if (!found)
            qFatal("no child %s", qPrintable(name));
        return found;
    }
    void click(const QString &name) const { child<QAbstractButton>(name)->click(); }
    // Sends the event straight to the graph and returns after it is handled, so a test can check
    // the settings on the next line. As in Qt's own events, button is the one that changed and
    // held is the set still down afterwards: Left and Left for a press, Left and none for a
    // release, none and Left for a drag.
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) const
    {
        QMouseEvent event(type, at, graph->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(graph, &event);
    }
    void press(QPointF at) const { send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    // With held false this is a plain hover, which must not go on dragging a point.
    void move(QPointF at, bool held = true) const
    {
        send(QEvent::MouseMove, at, Qt::NoButton, held ? Qt::LeftButton : Qt::NoButton);
    }
    void release(QPointF at) const { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    void doubleClick(QPointF at) const { send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton); }
    // The graph point of a curve value.
    QPointF at(double x, double y) const { return QPointF(x * graph->width(), (1 - y) * graph->height()); }
};

// The brightest red channel among the pixels around a point of a picture.
int brightest(const QImage &image, QPoint centre, int reach)
{
    // Starting from 0 means a square wholly outside the picture counts as black. With reach 0 the
    // single centre pixel is read; reach 1 reads a 3 × 3 square, which allows for a line drawn a
    // pixel off.
    int best = 0;
    for (int y = centre.y() - reach; y <= centre.y() + reach; ++y)
        for (int x = centre.x() - reach; x <= centre.x() + reach; ++x)
            if (image.rect().contains(x, y))
                best = std::max(best, qRed(image.pixel(x, y)));
    return best;
}

std::vector<CurvePoint> points(std::initializer_list<std::pair<double, double>> list)
{
    std::vector<CurvePoint> out;
    for (const auto &[x, y] : list)
        out.push_back({x, y});
    return out;
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a test once for each row its _data
// slot adds. Every test builds its own session and page, so none depends on what an earlier one
// left behind.
class tst_CameraRawCurvePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A fixed style keeps sizes and painted pixels from depending on the desktop the tests run on.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
    void withoutEditShowsTheDiagonalAndWritesNothing();
    void pointPressAddsDragsAndReads();
    void pointPressesThatAddNothing_data();
    void pointPressesThatAddNothing();
    void doubleClickRemovesInnerPointsOnly();
    void presetsAndChannels();
    void unknownChannel();
    void parametricPresses_data();
    void parametricPresses();
    void parametricDrags();
    void rowsAndTargetedAdjustment();
};

// Checks what the page shows when no edit is open, then makes a full drag on the graph to prove
// that nothing is written and no edit is started.
void tst_CameraRawCurvePage::withoutEditShowsTheDiagonalAndWritesNothing()
{
    Session s(false);
    Page p(s.session);
    QCOMPARE(p.graph->height(), 150);
    QCOMPARE(p.graph->width(), 300);
    QVERIFY(p.child<QAbstractButton>(QStringLiteral("curvePage0"))->isChecked());
    QVERIFY(!p.child(QStringLiteral("pointChannel0"))->isVisible());
    QCOMPARE(p.child<QComboBox>(QStringLiteral("curvePreset"))->currentText(), QStringLiteral("Linear"));

    const QImage shot = p.graph->grab().toImage();
    // The curve traces the diagonal; ticks stand at 25, 50 and 75 % of the width along the bottom.
    for (const double x : {0.1, 0.3, 0.5, 0.9})
        QVERIFY2(brightest(shot, p.at(x, x).toPoint(), 1) >= 240, qPrintable(QString::number(x)));
    // This spot is pixel (150, 30), 45 pixels above the diagonal, which passes through (150, 75).
    // It shows that the bright pixels found before belong to a line and not to the background.
    QVERIFY(brightest(shot, p.at(0.5, 0.8).toPoint(), 2) < 200);
    // 25, 50 and 75 % of 300 pixels. Row 146 lies inside a tick and row 138 is already above it,
    // so the ticks must be short marks and not full-height lines.
    for (const int x : {75, 150, 225}) {
        QVERIFY(brightest(shot, QPoint(x, 146), 0) >= 240);
        QVERIFY(brightest(shot, QPoint(x, 138), 0) < 200);
    }
    // Halfway between the ticks at 75 and 150 the bottom strip must be dark, or the tick checks
    // would also pass on a solid bright bar.
    QVERIFY(brightest(shot, QPoint(112, 146), 0) < 200);

    // With an edit open this would be an upward drag in the Shadows region of the Parametric page.
    p.press(p.at(0.1, 0.5));
    p.move(p.at(0.1, 1));
    p.release(p.at(0.1, 1));
    QVERIFY(!s.session.filterEdit);
    QCOMPARE(p.page.raw(), CameraRawSettings());
}

// Follows one point through its life: added by a press, moved by the same gesture, held off its
// neighbour and released. Later steps build on the points left by earlier ones, so their order
// matters.
void tst_CameraRawCurvePage::pointPressAddsDragsAndReads()
{
    Session s;
    Page p(s.session);
    p.click(QStringLiteral("curvePage1"));
    QCOMPARE(s.panel().curveMode, 1);
    QVERIFY(p.child(QStringLiteral("pointChannel0"))->isVisible());
    QVERIFY(!p.child(QStringLiteral("curveShadowsSlider"))->isVisible());
    auto *readout = p.child<QLabel>(QStringLiteral("curveSelectedPoint"));
    QVERIFY(readout->isHidden());

    // The press lands far from both end points of the linear curve, so a point is added. Points
    // stay sorted by input, which puts the new one at index 1.
    p.press(p.at(0.5, 0.5));
    QCOMPARE(s.curve().rgbPoints, points({{0, 0}, {0.5, 0.5}, {1, 1}}));
    QCOMPARE(p.page.selection(), std::optional<size_t>(1));
    // No second press is needed: the press that added the point also began its drag.
    p.move(p.at(0.5, 0.25));
    QCOMPARE(s.curve().rgbPoints, points({{0, 0}, {0.5, 0.25}, {1, 1}}));
    QVERIFY(readout->isVisible());
    // The readout uses the 0 to 255 scale: 0.5 × 255 = 127.5 shows as 128, and 0.25 × 255 = 63.75
    // shows as 64.
    QCOMPARE(readout->text(), QStringLiteral("In 128   Out 64"));
    QCOMPARE(p.child<QComboBox>(QStringLiteral("curvePreset"))->currentText(), QStringLiteral("Custom"));
    // The selected point is drawn in the highlight colour.
    const QImage shot = p.graph->grab().toImage();
    QCOMPARE(shot.pixelColor(p.at(0.5, 0.25).toPoint()), p.graph->palette().color(QPalette::Highlight));
    // An inner point stops 0.01 short of its neighbour.
    p.move(p.at(1.2, 0.25));
    // The pointer is at input 1.2, outside the graph, and the right neighbour is at 1, so the
    // point stops at 1 - 0.01 = 0.99. A small tolerance takes up the rounding of that subtraction.
    QVERIFY(qAbs(s.curve().rgbPoints[1].x - 0.99) < 1e-6);
    p.release(p.at(1.2, 0.25));
    QVERIFY(!p.page.currentDrag());
    // The drag ended with the release, so a move without a button leaves the output at 0.25
    // instead of taking it to 0.9.
    p.move(p.at(0.5, 0.9), false);
    QVERIFY(qAbs(s.curve().rgbPoints[1].y - 0.25) < 1e-9);

    // A press near a point picks it and moves it at once; an end point moves only up and down.
    p.press(p.at(0.02, 0.03));
    // The press is 6 pixels right of and 4.5 pixels above the end point at (0, 0), near enough to
    // pick it. The count stays at three, the input stays at 0 and the output jumps to 0.03.
    QCOMPARE(p.page.selection(), std::optional<size_t>(0));
    QCOMPARE(s.curve().rgbPoints.size(), size_t(3));
    QCOMPARE(s.curve().rgbPoints[0].x, 0.0);
    QVERIFY(qAbs(s.curve().rgbPoints[0].y - 0.03) < 1e-9);
    // A right-button press does nothing.
    p.release(p.at(0.02, 0.03));
    // A left press at this empty spot would add a point, so an unchanged count shows that the
    // button is what matters. The earlier drag was released first, so currentDrag() starts out
    // empty.
    p.send(QEvent::MouseButtonPress, p.at(0.3, 0.8), Qt::RightButton, Qt::RightButton);
    QVERIFY(!p.page.currentDrag());
    QCOMPARE(s.curve().rgbPoints.size(), size_t(3));
}

void tst_CameraRawCurvePage::pointPressesThatAddNothing_data()
{
    QTest::addColumn<std::vector<CurvePoint>>("before");
    QTest::addColumn<QPointF>("press");
    std::vector<CurvePoint> sixteen;
    // Dividing by 15 spreads sixteen points over 0 to 1 with both ends included, about 0.067
    // apart.
    for (int i = 0; i < 16; ++i)
        sixteen.push_back({i / 15.0, i / 15.0});
    // The input is 0.509 - 0.5 = 0.009 from the middle point, too close for a new one. The output
    // is 0.4 away, or 60 pixels, so the press does not pick that point either.
    QTest::newRow("input within 0.01") << points({{0, 0}, {0.5, 0.5}, {1, 1}}) << QPointF(0.509, 0.9);
    // The nearest inputs are 7/15 and 8/15, each about 0.033 away, so the spacing rule would allow
    // a point here. What refuses it is the number of points already on the curve.
    QTest::newRow("sixteen points") << sixteen << QPointF(0.5, 0.1);
}

void tst_CameraRawCurvePage::pointPressesThatAddNothing()
{
    QFETCH(std::vector<CurvePoint>, before);
    QFETCH(QPointF, press);
    Session s;
    // Set before the page is built, so the page opens on its Point section and the press is
    // handled there.
    s.setPanel([](CameraRawPanel &panel) { panel.curveMode = 1; });
    s.setCurve([&](CameraRawCurveSettings &c) { c.rgbPoints = before; });
    Page p(s.session);
    p.press(p.at(press.x(), press.y()));
    // A refused press must leave no drag and no selection behind, or the next move would act on a
    // point the user did not pick.
    QVERIFY(!p.page.currentDrag());
    QVERIFY(!p.page.selection());
    QCOMPARE(s.curve().rgbPoints, before);
}

void tst_CameraRawCurvePage::doubleClickRemovesInnerPointsOnly()
{
    Session s;
    s.setPanel([](CameraRawPanel &panel) { panel.curveMode = 1; });
    s.setCurve([](CameraRawCurveSettings &c) { c.rgbPoints = CameraRawCurveSettings::mediumContrast(); });
    Page p(s.session);
    // Sent without the press that a real double-click starts with, so the point under the pointer
    // is removed without having been picked first.
    p.doubleClick(p.at(0.25, 0.18));
    QCOMPARE(s.curve().rgbPoints, points({{0, 0}, {0.75, 0.82}, {1, 1}}));
    QVERIFY(!p.page.selection());
    QVERIFY(!p.page.currentDrag());
    // The end points sit at pixels (0, 150) and (300, 0). A double-click on either keeps all three
    // points.
    for (const QPointF end : {QPointF(0, 0), QPointF(1, 1)}) {
        p.doubleClick(p.at(end.x(), end.y()));
        QCOMPARE(s.curve().rgbPoints.size(), size_t(3));
    }
    // In empty space the first click adds a point and the double-click takes it away again.
    p.press(p.at(0.4, 0.8));
    p.release(p.at(0.4, 0.8));
    QCOMPARE(s.curve().rgbPoints.size(), size_t(4));
    // Qt delivers a double-click as press, release, double-click, release. The first press added
    // the point, so this event finds it under the pointer and removes it; the last release must
    // change nothing more.
    p.doubleClick(p.at(0.4, 0.8));
    p.release(p.at(0.4, 0.8));
    QCOMPARE(s.curve().rgbPoints, points({{0, 0}, {0.75, 0.82}, {1, 1}}));
    // Two points: nothing goes.
    s.setCurve([](CameraRawCurveSettings &c) { c.rgbPoints = CameraRawCurveSettings::linear(); });
    // Calls the removal directly with a pixel position and the graph's size, from which the
    // position becomes a curve value.
    p.page.removePoint(p.at(0.02, 0.5), QSizeF(p.graph->size()));
    QCOMPARE(s.curve().rgbPoints, CameraRawCurveSettings::linear());
}

void tst_CameraRawCurvePage::presetsAndChannels()
{
    Session s;
    Page p(s.session);
    p.click(QStringLiteral("curvePage1"));
    // Deliberately not released: the channel switch below has to end a running drag as well as
    // clear the selection, since both refer to a point of the channel being left.
    p.press(p.at(0.5, 0.5));
    QVERIFY(p.page.selection());
    auto *refine = p.child(QStringLiteral("refineSaturationSlider"));
    QVERIFY(refine->isVisible());

    p.click(QStringLiteral("pointChannel2"));
    QCOMPARE(s.panel().pointChannel, CameraRawPointChannel::green);
    QVERIFY(!p.page.selection());
    QVERIFY(!p.page.currentDrag());
    // Refine Saturation goes with the combined RGB curve, so it disappears for a single colour
    // channel.
    QVERIFY(!refine->isVisible());
    QVERIFY(p.child(QStringLiteral("curveSelectedPoint"))->isHidden());

    auto *preset = p.child<QComboBox>(QStringLiteral("curvePreset"));
    QCOMPARE(preset->currentText(), QStringLiteral("Linear"));
    // Key events act on the focused box, and Down counts as a user's choice, which is what writes
    // the preset.
    preset->setFocus();
    QTest::keyClick(preset, Qt::Key_Down); // "Medium Contrast"
    // Comparing the whole curve settings shows that the preset went to green alone: the RGB points
    // still hold the one added by the press.
    CameraRawCurveSettings expected;
    expected.rgbPoints = points({{0, 0}, {0.5, 0.5}, {1, 1}});
    expected.greenPoints = CameraRawCurveSettings::mediumContrast();
    QCOMPARE(s.curve(), expected);
    QCOMPARE(preset->currentText(), QStringLiteral("Medium Contrast"));
    Q_EMIT preset->activated(0); // "Custom" changes nothing
    QCOMPARE(s.curve(), expected);
    QCOMPARE(preset->currentText(), QStringLiteral("Medium Contrast"));

    // A hair away from a preset is Custom.
    s.setCurve([](CameraRawCurveSettings &c) { c.greenPoints = points({{0, 0}, {1, 0.9999999}}); });
    QCOMPARE(preset->currentText(), QStringLiteral("Custom"));
}

// Reading and writing treat a channel number outside the known ones differently: currentPoints()
// throws, while store() falls through to the blue points.
void tst_CameraRawCurvePage::unknownChannel()
{
    Session s;
    Page p(s.session);
    s.setPanel([](CameraRawPanel &panel) { panel.pointChannel = CameraRawPointChannel(7); });
    QVERIFY_THROWS_EXCEPTION(std::logic_error, p.page.currentPoints());
    // Such a channel's points are written as blue.
    p.page.store(CameraRawCurveSettings::strongContrast());
    QCOMPARE(s.curve().bluePoints, CameraRawCurveSettings::strongContrast());
    QVERIFY(CameraRawCurveSettings::isLinear(s.curve().rgbPoints));
}

void tst_CameraRawCurvePage::parametricPresses_data()
{
    // The dividers start at 25, 50 and 75 % of the width, pixels 75, 150 and 225. Kind 2 is a
    // region drag and kind 1 a divider drag; index names the divider and stays 0 for regions.
    QTest::addColumn<QPointF>("press"); // graph pixels of the 300 × 150 graph
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("region");
    QTest::newRow("10 %: Shadows") << QPointF(30, 75) << 2 << 0 << "shadows";
    // 75 of 300 pixels is exactly 25 %. A position on a divider belongs to the region on its
    // right.
    QTest::newRow("on the first divider: Darks") << QPointF(75, 10) << 2 << 0 << "darks";
    // Row 131 still counts as a region while row 133 is in the divider strip, so these rows hold
    // its upper edge in place.
    QTest::newRow("60 %: Lights") << QPointF(180, 131) << 2 << 0 << "lights";
    QTest::newRow("90 %: Highlights") << QPointF(270, 75) << 2 << 0 << "highlights";
    QTest::newRow("bottom strip at 50 %") << QPointF(150, 133) << 1 << 1 << "";
    // 112.5 pixels is 37.5 %, which is 12.5 from both dividers. On a tie the lower index wins.
    QTest::newRow("between dividers 0 and 1: 0") << QPointF(112.5, 149) << 1 << 0 << "";
    // 200 pixels is 66.7 %, 8.3 from the divider at 75 and 16.7 from the one at 50, so index 2 is
    // taken.
    QTest::newRow("near the third divider") << QPointF(200, 140) << 1 << 2 << "";
}

void tst_CameraRawCurvePage::parametricPresses()
{
    QFETCH(QPointF, press);
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(QString, region);
    Session s;
    // Four different values let startValue show which field was read; equal ones would hide a
    // mix-up.
    s.setCurve([](CameraRawCurveSettings &c) {
        c.curveShadows = 1;
        c.curveDarks = 2;
        c.curveLights = 3;
        c.curveHighlights = 4;
    });
    Page p(s.session);
    const CameraRawCurveSettings before = s.curve();
    p.page.endDrag();
    const CameraRawCurveDrag drag = p.page.parametricDrag(press, QSizeF(300, 150));
    QCOMPARE(drag.kind, kind);
    QCOMPARE(drag.index, size_t(index));
    QCOMPARE(drag.start, press);
    // Data rows carry plain names, and this table turns them into the member pointers that a drag
    // stores for its region.
    const std::map<QString, double CameraRawCurveSettings::*> regions{
        {"shadows", &CameraRawCurveSettings::curveShadows},
        {"darks", &CameraRawCurveSettings::curveDarks},
        {"lights", &CameraRawCurveSettings::curveLights},
        {"highlights", &CameraRawCurveSettings::curveHighlights}};
    if (region.isEmpty()) {
        // A divider drag carries a null member pointer, since it changes no region value.
        QVERIFY(!drag.region);
    } else {
        QVERIFY(drag.region == regions.at(region));
        QCOMPARE(drag.startValue, before.*regions.at(region));
    }
}

void tst_CameraRawCurvePage::parametricDrags()
{
    Session s;
    Page p(s.session);
    // A region drag: up half the height gives 100 and further up stays there.
    p.press(QPointF(30, 100));
    QCOMPARE(s.curve().curveShadows, 0.0);
    // 75 pixels up is half of the 150 pixel height, so one pixel is worth 100 / 75, about 1.33.
    p.move(QPointF(30, 25));
    QCOMPARE(s.curve().curveShadows, 100.0);
    p.move(QPointF(30, -40));
    QCOMPARE(s.curve().curveShadows, 100.0);
    // The offset is measured from the press at y = 100, not from the last move: 0.6 pixels down ×
    // 1.33 = -0.8. The overshoot to -40 before it therefore leaves no trace.
    p.move(QPointF(30, 100.6)); // -0.8 stores the whole number -1
    QCOMPARE(s.curve().curveShadows, -1.0);
    QCOMPARE(p.child<CameraRawSlider>(QStringLiteral("curveShadowsSlider"))->shown(), -1.0);
    p.release(QPointF(30, 100.6));

    // The bottom strip moves divider 1; divider 0 stops 2 short of it.
    p.press(QPointF(150, 140));
    QCOMPARE(p.page.currentDrag()->kind, int(CameraRawCurveDrag::onDivider));
    // 180 of 300 pixels puts the divider at 60 %.
    p.move(QPointF(180, 140));
    QCOMPARE(s.curve().dividers, (std::array<double, 3>{25, 60, 75}));
    p.release(QPointF(180, 140));
    p.press(QPointF(75, 145));
    // The pointer goes to 80 %, past divider 1 at 60, so divider 0 is held at 60 - 2 = 58 and its
    // neighbour is not pushed along.
    p.move(QPointF(240, 145));
    QCOMPARE(s.curve().dividers, (std::array<double, 3>{58, 60, 75}));
    p.release(QPointF(240, 145));
    // A double-click on the Parametric page removes nothing and leaves no drag.
    p.doubleClick(QPointF(90, 10));
    QVERIFY(!p.page.currentDrag());
    QCOMPARE(s.curve().rgbPoints, CameraRawCurveSettings::linear());
}

void tst_CameraRawCurvePage::rowsAndTargetedAdjustment()
{
    Session s;
    Page p(s.session);
    auto *field = p.child<PickerField>(QStringLiteral("curveHighlightsField"));
    field->setFocus();
    field->setText(QStringLiteral("-40"));
    // Text set by code does not count as typed, so the flag is raised by hand before Return
    // commits it.
    field->setModified(true);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(s.curve().curveHighlights, -40.0);
    // Slider positions run from 0 to 1000. Over -100 to 100 position 750 is -100 + 0.75 × 200 =
    // 50.
    p.child<CameraRawSlider>(QStringLiteral("curveDarksSlider"))->setValue(750);
    QCOMPARE(s.curve().curveDarks, 50.0);

    // Armed first, so that the click below has something to disarm: the mixer and the curve cannot
    // both take targeted adjustments.
    s.setPanel([](CameraRawPanel &panel) { panel.mixerTargeted = true; });
    auto *targeted = p.child<QAbstractButton>(QStringLiteral("curveTargeted"));
    QVERIFY(!targeted->isChecked());
    targeted->click();
    QVERIFY(s.panel().curveTargeted);
    QVERIFY(!s.panel().mixerTargeted);
    QVERIFY(targeted->isChecked());
    targeted->click();
    QVERIFY(!s.panel().curveTargeted);
}

// Supplies main() with a QApplication. The moc file is included below because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_CameraRawCurvePage)
#include "tst_CameraRawCurvePage.moc"

#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QSizeF>

#include <functional>
#include <optional>
#include <utility>

// The picture area of the Export As sheet: the image an export's bytes decode to, on a
// checkerboard, fitted to the view or at a stepped zoom counted in device pixels per export
// pixel (at 1.0 each export pixel is one pixel of the screen). Dragging and scrolling pan;
// a double-click switches between fit and 100 %. While the sheet waits for an encoding it keeps
// the last image under a busy backdrop. The image, its export size and the busy flag change
// only through setImage. GUI thread only.
class JPEGPreview : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int viewWidth = 560;
    static constexpr int viewHeight = 330;

    // zoomChanged runs after every real change of the zoom.
    JPEGPreview(std::function<void()> zoomChanged, QWidget *parent);

    // The zoom at which a w x h export fits the view at that device pixel ratio (taken as at
    // least 1): the smaller of the width and height ratios. Not limited to the zoom levels.
    static double fitZoom(int width, int height, QSizeF view, double ratio);
    // The next zoom level (0.25, 0.5, 1, 2, 4, 8) above (direction >= 1) or below the zoom, taken
    // 0.1 % further so that a zoom on a level moves on; none past either end.
    static std::optional<double> step(double zoom, int direction);
    // A 20 x 20 logical-pixel tile of two greys at that device pixel ratio, 10-pixel cells.
    static QPixmap checkerboard(double ratio);

    // The explicit zoom, none meaning fit.
    std::optional<double> zoom() const { return m_zoom; }
    // The explicit zoom, else the fit zoom of the export size.
    double shownZoom() const;
    // The logical size of the export at that zoom.
    QSizeF shownSize(double zoom) const;
    QSize exportSize() const { return m_size; }
    const QImage &image() const { return m_image; }
    bool isBusy() const { return m_busy; }

    // Scrolls so that the point given in fractions of the image (0.5, 0.5: the centre) is in
    // the middle of the view as far as the ranges allow. Only with an explicit zoom.
    void scrollTo(QPointF fraction);
    // Installs the image shown over the rectangle of the export size, and the busy flag.
    void setImage(const QImage &image, QSize size, bool busy);
    // Sets the zoom (none: fit), keeping the image point in the middle of the view.
    void setZoom(std::optional<double> zoom);
    // One level in or out from the shown zoom; nothing at either end.
    void zoomBy(int direction);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double ratio() const; // the device pixel ratio, at least 1
    void updateRanges();
    void showCursor(bool dragging);

    QSize m_size{-1, -1};
    std::function<void()> m_zoomChanged;
    QImage m_image;
    QImage m_scaled; // m_image scaled smoothly to the device size of its last target rectangle
    QPixmap m_tile; // checkerboard(ratio) of the last paint
    bool m_busy = false;
    std::optional<double> m_zoom;
    std::optional<std::pair<QPoint, QPoint>> m_drag; // press position, scroll values at the press
};

// The canvas while the Camera Raw Filter is open: the readout follows the pointer, a left press
// serves the first armed tool of the panel (white-balance, point-colour and defringe eyedroppers,
// upright guide drawing, the targeted adjustment), moves with the button held draw the guide or
// drag the settings, and the release commits the guide and ends the drag.
#include "canvas/widgets/CanvasView.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "widgets/FloatingPanel.h"

// Covers the eyedroppers and guide drawing only; the curve and mixer targets are left out here,
// though cameraRawPress serves them as well.
bool CanvasView::cameraRawPicking() const
{
    if (!session.filterEdit)
        return false;
    const CameraRawPanel &panel = session.filterEdit->cameraRawPanel;
    return panel.samplingWhiteBalance || panel.samplingPointColor || panel.samplingDefringe || panel.drawingGuides;
}

// No value lets updateCursor go on down its own table. The tests run in the same order as in
// cameraRawPress, so with guide drawing and a targeted adjustment both armed the cross shows and a
// press draws a guide.
std::optional<QCursor> CanvasView::cameraRawCursor() const
{
    if (!session.filterEdit || !session.document)
        return std::nullopt;
    const CameraRawPanel &panel = session.filterEdit->cameraRawPanel;
    if (panel.samplingWhiteBalance || panel.samplingPointColor || panel.samplingDefringe)
        return std::nullopt; // the eyedropper cursor of picking()
    if (panel.drawingGuides)
        return QCursor(Qt::CrossCursor);
    if (panel.curveTargeted || panel.mixerTargeted)
        return QCursor(Qt::SizeVerCursor);
    return std::nullopt;
}

// True once an armed tool has been found, whatever the session then makes of the point. False, as
// with Space held or nothing armed, leaves the press to the caller.
bool CanvasView::cameraRawPress(QPointF viewPoint)
{
    if (spaceHeld || !session.filterEdit)
        return false;
    const CameraRawPanel &panel = session.filterEdit->cameraRawPanel;
    const QPointF at = documentPoint(viewPoint);
    // The eyedroppers differ only in the session method, handed over as a member pointer. A sample
    // is complete with the press, so the keys return to the panel at once; a guide or a targeted
    // drag waits for cameraRawRelease to do that.
    const auto sample = [&](const char *what, void (EditorSession::*take)(QPointF)) {
        runLogged(what, [&] { (session.*take)(at); });
        FloatingPanel::refocus(QStringLiteral("filterPanel"));
    };
    if (panel.samplingWhiteBalance)
        sample("sampling the white balance", &EditorSession::sampleCameraRawWhiteBalance);
    else if (panel.samplingPointColor)
        sample("sampling a point colour", &EditorSession::sampleCameraRawPointColor);
    else if (panel.samplingDefringe)
        sample("sampling a fringe colour", &EditorSession::sampleCameraRawDefringe);
    else if (panel.drawingGuides)
        runLogged("beginning an upright guide", [&] { session.beginCameraRawGeometryGuide(at); });
    else if (panel.curveTargeted || panel.mixerTargeted)
        runLogged("beginning a targeted drag", [&] { session.beginCameraRawDrag(at); });
    else
        return false;
    return true;
}

bool CanvasView::cameraRawMove(QPointF viewPoint, Qt::MouseButtons buttons)
{
    if (!session.filterEdit || !session.document)
        return false;
    const CameraRawPanel &panel = session.filterEdit->cameraRawPanel;
    // With neither a pending guide nor a targeted drag there is nothing to continue, and the move
    // stays free for other uses.
    if (!panel.pendingGuide && !panel.targetDrag)
        return false;
    if (!buttons.testFlag(Qt::LeftButton)) {
        // The release was missed.
        cameraRawRelease();
        return false;
    }
    const QPointF at = documentPoint(viewPoint);
    // A pending guide grows only while guide drawing is still armed. If it has been switched off
    // meanwhile, the move draws nothing but is still reported as taken.
    if (panel.drawingGuides && panel.pendingGuide)
        runLogged("drawing an upright guide", [&] { session.continueCameraRawGeometryGuide(at); });
    else if (panel.targetDrag)
        runLogged("a targeted drag", [&] { session.dragCameraRaw(at); });
    return true;
}

// Without an open gesture this returns before it commits anything or moves the focus, so a stray
// call changes nothing.
void CanvasView::cameraRawRelease()
{
    if (!session.filterEdit)
        return;
    const CameraRawPanel &held = session.filterEdit->cameraRawPanel;
    if (!held.pendingGuide && !held.targetDrag)
        return;
    runLogged("the end of a camera raw gesture", [&] {
        session.commitCameraRawGeometryGuide();
        // The edit is looked up again rather than read through held, so nothing here relies on the
        // commit above having left it in place.
        if (session.filterEdit && session.filterEdit->cameraRawPanel.targetDrag) {
            // The panel is copied, changed and handed back whole, so the change goes through
            // setCameraRawPanel instead of being written into the open edit.
            CameraRawPanel panel = session.filterEdit->cameraRawPanel;
            panel.targetDrag.reset();
            session.setCameraRawPanel(panel);
        }
    });
    // The panel takes the keys again: Return applies, Escape cancels.
    FloatingPanel::refocus(QStringLiteral("filterPanel"));
}

void CanvasView::followCameraRawReadout(QPointF viewPoint)
{
    if (!session.document || !session.filterEdit)
        return;
    runLogged("the camera raw readout", [&] { session.updateCameraRawReadout(documentPoint(viewPoint)); });
}

void CanvasView::clearCameraRawReadout()
{
    // Stopping when no readout is shown spares the session a panel update that would change
    // nothing.
    if (!session.filterEdit || !session.filterEdit->cameraRawPanel.readout)
        return;
    runLogged("clearing the camera raw readout", [&] {
        CameraRawPanel panel = session.filterEdit->cameraRawPanel;
        panel.readout.reset();
        session.setCameraRawPanel(panel);
    });
}

#pragma once

#include <QToolButton>
#include <QUuid>

#include <optional>

class EditorSession;
class NativeLayerList;

// The visibility eye of a layer row. A press toggles the layer's visibility and, while the
// button stays down, every row the pointer crosses takes the same visibility, all as one edit.
// The release ends the edit wherever it happens: during a swipe the button filters the events of
// the whole application.
class EyeSwipeButton : public QToolButton
{
    Q_OBJECT

public:
    EyeSwipeButton(NativeLayerList &list, QWidget *parent);
    // A swipe still under way is closed through a queued call on the session.
    ~EyeSwipeButton() override;

    void setLayerID(const QUuid &id) { layerID = id; }
    bool isSwiping() const { return swipeValue.has_value(); }
    void endSwipe();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QUuid layerID;
    NativeLayerList &list;
    EditorSession &session; // outlives the list and its rows
    std::optional<bool> swipeValue; // the visibility the swipe applies
};

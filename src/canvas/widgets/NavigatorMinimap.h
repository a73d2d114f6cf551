#pragma once

#include "document/ImageLayer.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class EditorSession;
class QTimer;

// The navigator: a small picture of the whole document in the canvas's top right corner, with
// an outline round the part the canvas shows; a click or drag on it moves the view there. Shown
// while the stored setting is on, the view is not canvas-only, a document is open and the zoom is
// at least 300 %. It follows the session's changed(); the picture is rendered on the thread pool,
// at once when there is none and otherwise 250 ms after the last change, so that a burst of
// edits renders once.
class NavigatorMinimap : public QWidget
{
    Q_OBJECT

public:
    // What the picture is rendered from.
    struct RenderKey
    {
        QUuid documentID;
        QSizeF documentSize;
        std::vector<ImageLayer> layers;
        int previewRevision = 0;

        // Ids, sizes (fuzzily), layers pairwise and revisions.
        friend bool operator==(const RenderKey &a, const RenderKey &b);
    };

    NavigatorMinimap(EditorSession &session, QWidget *parent = nullptr);
    ~NavigatorMinimap() override;

    // The stored setting "navigator.visible", off by default.
    static bool visibleSetting();
    static void setVisibleSetting(bool visible);
    // The navigator's size for a document: the document fitted into 126 x 90; 0 x 0 for an empty
    // one.
    static QSizeF sizeFor(QSizeF document);

    // Shows or hides the navigator and schedules the renders its changes need.
    void synchronize();
    // Starts rendering the picture now (on the thread pool); a render asked for while one runs
    // follows it.
    void render();
    // Centres the canvas on the document point under a point of the navigator.
    void centre(QPointF point);

    // The last picture rendered; null when none.
    const QImage &picture() const { return image; }

Q_SIGNALS:
    // A rendered picture was installed (tests wait on it).
    void rendered();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    RenderKey currentKey() const;

    EditorSession &session;
    QImage image;
    std::optional<RenderKey> key;
    QTimer *timer = nullptr;
    bool rendering = false;   // a render job runs
    bool renderAgain = false; // a render was asked for while it ran
};

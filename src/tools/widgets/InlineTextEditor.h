#pragma once

#include "document/LayerTextStyle.h"
#include "document/LayerTransform.h"
#include "document/TextDraft.h"
#include "tools/TextLines.h"
#include "tools/TextRange.h"

#include <QColor>
#include <QCursor>
#include <QInputMethodEvent>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>
#include <QTimer>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class EditorSession;
class QKeyEvent;
class QPainter;
class QWidget;

// The on-canvas editor of the text being typed. The session's TextDraft is the one record of
// content, style, placement and selection: every change the editor makes goes back to the
// session as a new draft, and the canvas brings each draft back through synchronize. The editor
// keeps only what belongs to the typing itself: caret, anchor, the typing history, the input
// method's preedit, pointer gestures and the caret blink.
//
// Text units are the units of the style (font size, box); the text box spans (0, 0) to
// frameSize and the text keeps a 12-unit inset from every side. View points are in the
// coordinates of the canvas widget.
class InlineTextEditor
{
public:
    // A plain state of the text (without preedit) for undo, with the replacements made since.
    struct Step
    {
        int start = 0;   // the replaced range, in the text before the step
        int end = 0;
        int count = 0;   // characters put in its place
        bool runs = true;   // applied to the style's colour and font runs when published
        bool record = true; // appended to the newest undo snapshot when published
    };
    struct Snapshot
    {
        QString text;
        int anchor = 0;
        int cursor = 0;
        std::vector<Step> steps;
    };
    enum class Edit { typing = 0, erasing = 1 };
    struct Composing
    {
        int start = 0; // the preedit's range in the shown text
        int end = 0;
        int anchor = 0; // the selection anchor in plain positions
        QList<QTextLayout::FormatRange> formats; // relative to the preedit
        bool caretHidden = false;
        std::optional<QColor> caretColor;
        Snapshot before;
    };
    struct ResizeGesture
    {
        int handle = 0; // index into LayerTransform::handles
        TextDraft draft;
        LayerTransform startTransform;
        QPointF pressPoint; // document pixels
    };
    struct PressOrigin
    {
        TextRange unit;
        int clicks = 1;
        int anchor = 0;
        int cursor = 0;
    };

    InlineTextEditor(EditorSession &session, QWidget &view);
    InlineTextEditor(const InlineTextEditor &) = delete;
    InlineTextEditor &operator=(const InlineTextEditor &) = delete;

    static TextRange spanning(int a, int b);
    static bool separates(QChar c);

    // Model, synchronisation and drawing (InlineTextEditor.cpp).
    void synchronize(const TextDraft &draft);
    QTransform boxTransform() const;
    QTransform textTransform() const;
    QRectF drawnRect() const;
    void repaint() const;
    void showCaret();
    void setFocused(bool focused);
    void updateInputMethod() const;
    void draw(QPainter &painter) const;
    double lineHeight() const;

    // Keys, motion and editing (InlineTextEditor+Keys.cpp).
    static bool claims(const QKeyEvent &event);
    bool keyPress(const QKeyEvent &event);
    bool move(const QKeyEvent &event);
    bool erase(const QKeyEvent &event);
    void moveTo(int position, bool extend, bool keepGoal);
    int nextCharacter(int position) const;
    int previousCharacter(int position) const;
    int nextWordEnd(int position) const;
    int previousWordStart(int position) const;
    int lineBound(bool end) const;
    int verticalTarget(int delta);
    bool rightToLeft() const;
    TextRange selection() const;
    TextRange shownSelection() const;
    Snapshot plain() const;
    void changeSpacing(int key, double amount);
    void replace(TextRange range, const QString &text, std::optional<Edit> edit);
    void change(const QString &text);
    void settle(QString text, int anchor, int cursor, std::vector<Step> steps);
    void publish(const QString &text, const std::vector<Step> &steps);
    void restore(std::vector<Snapshot> &from, std::vector<Snapshot> &to);
    void undo();
    void redo();
    void noteSelection();
    void copy() const;
    void cut();
    void paste();
    void selectAll();

    // Input method (InlineTextEditor+InputMethod.cpp).
    void inputMethod(const QInputMethodEvent &event);
    void compose(const QString &preedit, const QList<QInputMethodEvent::Attribute> &attributes,
                 const Snapshot &before, int anchor, QString &text, std::vector<Step> &steps, int at);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;

    // Pointer and box resizing (InlineTextEditor+Pointer.cpp).
    bool press(QPointF point, Qt::KeyboardModifiers modifiers, int clicks);
    void pressText(QPointF point, Qt::KeyboardModifiers modifiers, int clicks);
    bool drag(QPointF point);
    void release();
    void land();
    void beginResize(int handle, QPointF point);
    void resizeTo(QPointF point);
    std::optional<int> handleAt(QPointF point) const;
    std::optional<QCursor> cursorAt(QPointF point) const;
    int positionAt(QPointF point, bool character) const;
    TextRange unitAt(int position, int clicks) const;

    EditorSession &session;
    QWidget *view = nullptr;
    QUuid draftId;
    std::optional<LayerTextStyle> style;
    QSizeF frameSize{360, 160};
    std::optional<LayerTextStyle> measuredStyle;
    QSizeF measuredSize{-1, -1};
    LayerTransform transform{0, 0, -1, -1, 0, false, false, LayerSampling::highQuality};
    double handleSize = 6;
    std::unique_ptr<TextLines> lines;
    int anchor = 0;
    int cursor = 0;
    std::optional<Composing> composing;
    std::optional<double> goalX;
    std::vector<Snapshot> undoStack;
    std::vector<Snapshot> redoStack;
    std::optional<Edit> lastEdit;
    std::optional<ResizeGesture> resizing;
    std::optional<PressOrigin> pressed;
    bool selecting = false;
    QTimer caretTimer;
    bool focused = false;
    bool caretShown = true;

private:
    // The style and box `lines` was laid out for, so that an unchanged draft keeps its layout.
    std::optional<LayerTextStyle> laidStyle;
    QSizeF laidSize;
};

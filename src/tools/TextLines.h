#pragma once

#include "document/LayerTextStyle.h"
#include "tools/TextRange.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

// A style laid out in lines inside a width and a height, one QTextLayout per paragraph.
// Coordinates are layout pixels (x = 0 the left edge of the width, y = 0 the top of the first
// line); positions are code units of the content; line numbers count every laid line of every
// paragraph. Line n fills the band n x lineHeight to (n + 1) x lineHeight with its descent ending
// at the band's bottom. Lines whose band would end below the height are not laid, except the
// empty line after a final line break. Built once for one style and size; not copyable.
class TextLines
{
public:
    struct Line
    {
        qint64 paragraph = 0; // index into layouts
        int line = 0;         // the line inside that paragraph's layout
    };

    // Throws std::logic_error "Qt laid out no line for pending text" when a line cannot be made.
    TextLines(const LayerTextStyle &style, QSizeF size);
    ~TextLines();
    TextLines(const TextLines &) = delete;
    TextLines &operator=(const TextLines &) = delete;

    // The widest laid line (at least 0) by the laid lines' height, without the empty line after
    // a final break.
    QSizeF usedSize() const;
    // The line holding a position; none past visibleLength or where the layout reports none.
    // Throws std::logic_error "a laid line is missing from the list" on a line the table lacks.
    std::optional<int> lineOf(int position) const;
    // A 1-pixel-wide rectangle over the whole band of the position's line.
    std::optional<QRectF> caret(int position) const;
    double baseline(int line) const;
    int lineStart(int line) const;
    // The end of a line before the white space it wrapped at; a paragraph's last line is never
    // shortened.
    int lineEnd(int line) const;
    // The position between characters nearest x, and the position of the character under x.
    int position(int line, double x) const;
    int character(int line, double x) const;
    // Selection highlights, then the text: characters no colour run covers take the painter's
    // pen. Formats are in content positions.
    void draw(QPainter &painter, QPointF origin, TextRange selection,
              const QList<QTextLayout::FormatRange> &formats, const QColor &selectionColor) const;
    void drawSelection(QPainter &painter, QPointF origin, int line, TextRange selection,
                       const QColor &selectionColor) const;

    std::vector<std::unique_ptr<QTextLayout>> layouts; // one per laid paragraph, in text order
    std::vector<int> paragraphStarts;                   // where each laid paragraph starts
    std::vector<Line> lines;                            // every laid line in visual order
    double lineHeight = 0;  // leading, or 1.2 x fontSize when leading is 0 (Auto)
    double width = 0;       // the layout width
    int visibleLength = 0;  // code units that received a line
    bool overflows = false; // the text is cut off at the bottom
    bool trailingBreak = false; // ends with a break and does not overflow

private:
    std::vector<int> firstLines; // the index in `lines` of each paragraph's first line
    QTextLine textLine(int line) const;
    int paragraphEnd(size_t paragraph) const;
};

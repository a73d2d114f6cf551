/*
 * Breaks the content of a text style into lines of equal height and answers where positions,
 * carets and selections lie on them. The constructor does the layout: it splits the content into
 * paragraphs, gives each a QTextLayout with paragraph-local formats, and stops at the first line
 * that does not fit the height. The other methods read the tables it filled, converting between
 * content and layout positions by a paragraph's start.
 */
#include "tools/TextLines.h"

#include "tools/TextLayout.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTextOption>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr char16_t lineSeparator = 0x2028;

bool isBreak(QChar c)
{
    const char16_t unit = c.unicode();
    return unit == u'\r' || unit == u'\n' || unit == lineSeparator || unit == 0x2029;
}

const QRegularExpression &paragraphSeparator()
{
    // CR LF is tried first so that the pair makes one break, not two with an empty paragraph
    // between. U+2028 is left out: it stays in the paragraph's text and only ends a line.
    static const QRegularExpression expression(QStringLiteral("\\r\\n|[\\r\\n\\x{2029}]"));
    return expression;
}

struct Paragraph
{
    int start = 0;
    QString text;
};

// The text after the last break is added even when empty, so there is at least one paragraph.
// "a\r\nb" gives {0, "a"} and {3, "b"}; "a\n" gives {0, "a"} and {2, ""}.
std::vector<Paragraph> paragraphsOf(const QString &content)
{
    std::vector<Paragraph> paragraphs;
    int start = 0;
    QRegularExpressionMatchIterator matches = paragraphSeparator().globalMatch(content);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        paragraphs.push_back({start, content.mid(start, match.capturedStart() - start)});
        start = int(match.capturedEnd());
    }
    paragraphs.push_back({start, content.mid(start)});
    return paragraphs;
}

QTextOption textOption(TextAlignment alignment)
{
    QTextOption option;
    switch (alignment) {
    case TextAlignment::left:
        option.setAlignment(Qt::AlignLeft);
        break;
    case TextAlignment::center:
        option.setAlignment(Qt::AlignHCenter);
        break;
    default:
        option.setAlignment(Qt::AlignRight);
        break;
    }
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(28);
    return option;
}

// The runs' parts inside [start, start + length), paragraph-local.
template <typename Run, typename MakeFormat>
void addRunFormats(QList<QTextLayout::FormatRange> &formats, const std::optional<std::vector<Run>> &runs,
                   qint64 start, qint64 length, MakeFormat makeFormat)
{
    if (!runs)
        return;
    for (const Run &run : *runs) {
        // For a paragraph of length 10 at 5, a run at 3 of length 5 gives from = 5 and to = 8,
        // hence the local range at 0 of length 3.
        const qint64 from = std::max(run.location, start);
        const qint64 to = std::min(run.location + run.length, start + length);
        if (to <= from)
            continue;
        QTextLayout::FormatRange range;
        range.start = int(from - start);
        range.length = int(to - from);
        range.format = makeFormat(run);
        formats.append(range);
    }
}

} // namespace

TextLines::TextLines(const LayerTextStyle &style, QSizeF size)
{
    lineHeight = style.leading > 0 ? style.leading : 1.2 * style.fontSize;
    width = size.width();
    const QString &content = style.content;
    visibleLength = int(content.size());
    const QFont baseFont = TextLayout::font(style);
    const QTextOption option = textOption(style.alignment);
    const bool endsWithBreak = !content.isEmpty() && isBreak(content.back());
    const std::vector<Paragraph> paragraphs = paragraphsOf(content);

    for (size_t p = 0; p < paragraphs.size() && !overflows; ++p) {
        const Paragraph &paragraph = paragraphs[p];
        const int length = int(paragraph.text.size());
        auto layout = std::make_unique<QTextLayout>(paragraph.text, baseFont, nullptr);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);

        QList<QTextLayout::FormatRange> formats;
        addRunFormats(formats, style.fontRuns, paragraph.start, length, [&](const LayerTextFontRun &run) {
            QTextCharFormat format;
            format.setFont(TextLayout::font(style, run.fontName), QTextCharFormat::FontPropertiesAll);
            return format;
        });
        addRunFormats(formats, style.colorRuns, paragraph.start, length, [](const LayerTextColorRun &run) {
            QTextCharFormat format;
            format.setForeground(QBrush(QColor::fromRgbF(float(run.color.red), float(run.color.green),
                                                         float(run.color.blue))));
            return format;
        });
        layout->setFormats(formats);

        const bool last = p + 1 == paragraphs.size();
        // A paragraph without room for a line still gets this entry, a layout and a start, which
        // keeps the three lists parallel.
        firstLines.push_back(int(lines.size()));
        layout->beginLayout();
        for (;;) {
            const int count = layout->lineCount();
            bool reachesEnd = length == 0;
            int laidEnd = 0;
            if (count > 0) {
                const QTextLine previous = layout->lineAt(count - 1);
                laidEnd = previous.textStart() + previous.textLength();
                reachesEnd = laidEnd >= length;
                // All text has a line, so the paragraph is done unless it ends with U+2028, which
                // calls for one more, empty line. That line has length 0 and ends the loop on the
                // next pass.
                if (reachesEnd && !(previous.textLength() > 0 && paragraph.text.endsWith(QChar(lineSeparator))))
                    break;
            }
            // The line about to be made is the empty one after the final break. It skips the
            // height check, so a caret behind that break has a line to stand on.
            const bool finalBreakLine = endsWithBreak && last && reachesEnd;
            // With a lineHeight of 24 and a height of 60, a third line would need 72 and is
            // refused.
            if (double(lines.size() + 1) * lineHeight > size.height() && !finalBreakLine) {
                // laidEnd is 0 when not even the paragraph's first line fits. With empty content
                // nothing is cut off, so overflows stays false.
                visibleLength = paragraph.start + laidEnd;
                overflows = visibleLength < content.size();
                break;
            }
            QTextLine line = layout->createLine();
            if (!line.isValid())
                throw std::logic_error("Qt laid out no line for pending text");
            // Setting the width breaks the text and gives the line its ascent and descent, so it
            // must come before the position.
            line.setLineWidth(width);
            const double n = double(lines.size());
            line.setPosition(QPointF(0, (n + 1) * lineHeight - line.descent() - line.ascent()));
            lines.push_back({qint64(layouts.size()), line.lineNumber()});
        }
        layout->endLayout();
        layouts.push_back(std::move(layout));
        paragraphStarts.push_back(paragraph.start);
    }
    trailingBreak = endsWithBreak && !overflows;
}

TextLines::~TextLines() = default;

QTextLine TextLines::textLine(int line) const
{
    const Line &entry = lines[size_t(line)];
    return layouts[size_t(entry.paragraph)]->lineAt(entry.line);
}

int TextLines::paragraphEnd(size_t paragraph) const
{
    return paragraphStarts[paragraph] + int(layouts[paragraph]->text().size());
}

QSizeF TextLines::usedSize() const
{
    double widest = 0;
    for (int n = 0; n < int(lines.size()); ++n)
        widest = std::max(widest, textLine(n).naturalTextWidth());
    // "a\n" at a lineHeight of 24 has two lines but measures 24, not 48.
    const int counted = int(lines.size()) - (trailingBreak ? 1 : 0);
    return QSizeF(widest, std::max(counted, 0) * lineHeight);
}

std::optional<int> TextLines::lineOf(int position) const
{
    if (position > visibleLength || layouts.empty())
        return std::nullopt;
    // Finds the last paragraph starting at or before the position. With starts 0, 4 and 9,
    // position 4 finds 9 as the first greater start, hence paragraph 1.
    const auto after = std::upper_bound(paragraphStarts.begin(), paragraphStarts.end(), position);
    const size_t paragraph = after == paragraphStarts.begin() ? 0 : size_t(after - paragraphStarts.begin() - 1);
    const QTextLayout &layout = *layouts[paragraph];
    // A position inside a paragraph break, such as between CR and LF, lies past the paragraph's
    // text and is taken back to its end.
    const int local = std::min(int(layout.text().size()), position - paragraphStarts[paragraph]);
    const QTextLine line = layout.lineForTextPosition(std::max(local, 0));
    if (!line.isValid())
        return std::nullopt;
    const int n = firstLines[paragraph] + line.lineNumber();
    // The index from firstLines must lead to the entry that names this same line, or the tables
    // are out of step.
    if (n >= int(lines.size()) || lines[size_t(n)].paragraph != qint64(paragraph)
        || lines[size_t(n)].line != line.lineNumber())
        throw std::logic_error("a laid line is missing from the list");
    return n;
}

std::optional<QRectF> TextLines::caret(int position) const
{
    const std::optional<int> n = lineOf(position);
    if (!n)
        return std::nullopt;
    const size_t paragraph = size_t(lines[size_t(*n)].paragraph);
    const int local = std::min(int(layouts[paragraph]->text().size()), position - paragraphStarts[paragraph]);
    const double x = textLine(*n).cursorToX(local);
    return QRectF(x, *n * lineHeight, 1.0, lineHeight);
}

double TextLines::baseline(int line) const
{
    const QTextLine qLine = textLine(line);
    return qLine.y() + qLine.ascent();
}

int TextLines::lineStart(int line) const
{
    return paragraphStarts[size_t(lines[size_t(line)].paragraph)] + textLine(line).textStart();
}

int TextLines::lineEnd(int line) const
{
    const size_t paragraph = size_t(lines[size_t(line)].paragraph);
    const QTextLine qLine = textLine(line);
    const QString &text = layouts[paragraph]->text();
    const int localEnd = qLine.textStart() + qLine.textLength();
    // In a paragraph cut off at the bottom, the last laid line stops short of the text's end and
    // still counts as wrapped.
    const bool lastOfParagraph = qLine.lineNumber() + 1 == layouts[paragraph]->lineCount() && localEnd >= text.size();
    int end = paragraphStarts[paragraph] + localEnd;
    // Takes off one unit at most. "ab cd" wrapped after its space has localEnd 3, and unit 2 is
    // white space, so the line ends at 2. A U+2028 that ended the line is dropped in the same way.
    if (!lastOfParagraph && localEnd > 0 && localEnd <= text.size() && text.at(localEnd - 1).isSpace())
        --end;
    return end;
}

int TextLines::position(int line, double x) const
{
    return paragraphStarts[size_t(lines[size_t(line)].paragraph)]
        + textLine(line).xToCursor(x, QTextLine::CursorBetweenCharacters);
}

int TextLines::character(int line, double x) const
{
    return paragraphStarts[size_t(lines[size_t(line)].paragraph)]
        + textLine(line).xToCursor(x, QTextLine::CursorOnCharacter);
}

void TextLines::draw(QPainter &painter, QPointF origin, TextRange selection,
                     const QList<QTextLayout::FormatRange> &formats, const QColor &selectionColor) const
{
    if (!lines.empty() && selection.start != selection.end) {
        for (int n = 0; n < int(lines.size()); ++n)
            drawSelection(painter, origin, n, selection, selectionColor);
    }
    for (size_t p = 0; p < layouts.size(); ++p) {
        const int start = paragraphStarts[p];
        const int end = paragraphEnd(p);
        QList<QTextLayout::FormatRange> local;
        for (const QTextLayout::FormatRange &range : formats) {
            // A format that crosses a paragraph break is split, each part counted from its own
            // paragraph's start.
            const int from = std::max(range.start, start);
            const int to = std::min(range.start + range.length, end);
            if (to <= from)
                continue;
            QTextLayout::FormatRange shifted = range;
            shifted.start = from - start;
            shifted.length = to - from;
            local.append(shifted);
        }
        layouts[p]->draw(&painter, origin, local);
    }
}

void TextLines::drawSelection(QPainter &painter, QPointF origin, int line, TextRange selection,
                              const QColor &selectionColor) const
{
    const size_t paragraph = size_t(lines[size_t(line)].paragraph);
    const QTextLayout &layout = *layouts[paragraph];
    const QTextLine qLine = textLine(line);
    const int paragraphStart = paragraphStarts[paragraph];
    const int first = paragraphStart + qLine.textStart();
    const int lineEndPosition = first + qLine.textLength();
    const bool lastOfParagraph = qLine.lineNumber() + 1 == layout.lineCount();
    const QRectF band(origin.x(), origin.y() + line * lineHeight, width, lineHeight);

    painter.save();
    painter.setClipRect(band, Qt::IntersectClip);
    const int from = std::max(selection.start, first);
    const int to = std::min(selection.end, lineEndPosition);
    if (from < to) {
        painter.save();
        painter.setPen(Qt::NoPen);
        const double lineY = qLine.y();
        const double height = qLine.height();
        painter.translate(0, band.top());
        painter.scale(1, height > 0 ? lineHeight / height : 1);
        painter.translate(0, -(lineY + origin.y()));
        QTextLayout::FormatRange range;
        range.start = from - paragraphStart;
        range.length = to - from;
        range.format.setBackground(selectionColor);
        layout.draw(&painter, origin, {range}, QRectF(origin.x(), lineY + origin.y(), width, height));
        painter.restore();
    }
    const bool before = selection.start < first && first < selection.end;
    // For a line over 0 to 5, the selection 5 to 6 covers the break behind a paragraph's last
    // line, so the rest of the band is filled. On a wrapped line position 5 already belongs to the
    // next line, hence the strict comparison.
    const bool after = selection.end > lineEndPosition
        && (lastOfParagraph ? selection.start <= lineEndPosition : selection.start < lineEndPosition);
    const double xs = origin.x() + qLine.cursorToX(qLine.textStart());
    const double xe = origin.x() + qLine.cursorToX(qLine.textStart() + qLine.textLength());
    // Right-to-left text starts at the right side of the line, so the margins before and after it
    // change places.
    const bool rightToLeft = layout.text().isRightToLeft();
    if (before) {
        if (rightToLeft)
            painter.fillRect(QRectF(QPointF(xs, band.top()), band.bottomRight()), selectionColor);
        else
            painter.fillRect(QRectF(band.topLeft(), QPointF(xs, band.bottom())), selectionColor);
    }
    if (after) {
        if (rightToLeft)
            painter.fillRect(QRectF(band.topLeft(), QPointF(xe, band.bottom())), selectionColor);
        else
            painter.fillRect(QRectF(QPointF(xe, band.top()), band.bottomRight()), selectionColor);
    }
    painter.restore();
}

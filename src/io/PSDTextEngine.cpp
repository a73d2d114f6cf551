// The text engine data of type layers parsed into a tree of plain values.
#include "io/PSDTextEngine.h"

#include "io/PSDDescriptor.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>
#include <unordered_map>

namespace PSDTextEngine {

namespace {

// The "C" locale, made once for the life of the process: numbers in the data use a point
// whatever the user's LC_NUMERIC says.
locale_t cLocale()
{
    // Initialising a function-local static is thread-safe, so parses running at the same time
    // share one locale without a lock.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

bool isBlank(uchar c)
{
    // Every control byte, NUL included, counts as white space along with the space itself.
    return c <= 0x20;
}

bool isDelimiter(uchar c)
{
    // "%" is not in this set, so a comment is recognised only where skipBlanks() runs: in "/a%b"
    // the name is "a%b".
    return c <= 0x20 || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']';
}

bool isDigit(uchar c)
{
    return c >= '0' && c <= '9';
}

int hexValue(uchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text of a literal or hexadecimal string's bytes: UTF-16 after a leading FE FF (an odd
// count gives nothing), else one Latin-1 character per byte.
QString decoded(const QByteArray &bytes)
{
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF) {
        // The two mark bytes leave the parity unchanged, so an odd total means half a UTF-16 unit
        // is left over. The string becomes empty, but the tree around it is still read.
        if (bytes.size() % 2)
            return QString();
        return PSDDescriptor::utf16(bytes.sliced(2));
    }
    return QString::fromLatin1(bytes);
}

// A recursive-descent reader over one byte array, which must outlive it unchanged because the keys
// of `names` are views into those bytes. A reader that gives nothing may leave `position` in the
// middle of a token; that is harmless because each caller passes the failure up, so the whole tree
// is refused and nothing is read again with the same cursor.
struct Cursor
{
    const QByteArray *data = nullptr;
    qint64 position = 0;
    // Level of the container being read. dictionaryAt() starts it at 1 and only child() changes
    // it.
    int depth = 0;
    // Names met so far, by their bytes in the data: the few keys of a tree repeat thousands of
    // times and share one string each.
    std::unordered_map<std::string_view, QString> names;

    const uchar *bytes() const { return reinterpret_cast<const uchar *>(data->constData()); }
    qint64 size() const { return data->size(); }
    bool atEnd() const { return position >= size(); }
    // Needs !atEnd(): there is no bounds check here.
    uchar peek() const { return bytes()[position]; }

    // White space and comments ("%" up to the line end).
    void skipBlanks()
    {
        const uchar *p = bytes();
        const qint64 end = size();
        while (position < end) {
            if (isBlank(p[position])) {
                ++position;
            } else if (p[position] == '%') {
                // Stops on the line end without consuming it; the next turn of the outer loop
                // skips it as a blank.
                while (position < end && p[position] != '\r' && p[position] != '\n')
                    ++position;
            } else {
                break;
            }
        }
    }

    // The bytes up to the next delimiter; empty text when one of them is 0x80 or above.
    QString name()
    {
        const uchar *p = bytes();
        const qint64 start = position;
        bool ascii = true;
        while (position < size() && !isDelimiter(p[position])) {
            ascii = ascii && p[position] < 0x80;
            ++position;
        }
        // The bytes are already consumed, so reading goes on after such a name. As dictionary
        // keys, all names of this kind become the same empty key.
        if (!ascii)
            return QString();
        // Views the data itself rather than a temporary, which is what lets it be stored as a map
        // key below.
        const std::string_view bytes(reinterpret_cast<const char *>(p + start), size_t(position - start));
        const auto known = names.find(bytes);
        if (known != names.end())
            return known->second;
        QString made = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
        names.emplace(bytes, made);
        return made;
    }

    // A keyword must end at a delimiter or at the end of the data.
    bool keyword(const char *word)
    {
        // The position moves only on a full match, so parseValue() can try one word after another
        // from the same place. "true]" matches "true", while "trues" does not.
        const qint64 length = qint64(std::strlen(word));
        if (size() - position < length || std::memcmp(bytes() + position, word, size_t(length)) != 0)
            return false;
        if (position + length < size() && !isDelimiter(bytes()[position + length]))
            return false;
        position += length;
        return true;
    }

    // The scan decides where the token ends and strtod_l must then consume all of it. "-.5" gives
    // -0.5 and "5." gives 5, but "-", "." and "1e" are refused. As only signs, digits, a point and
    // an exponent are collected, the spellings of infinity, NaN and hexadecimal numbers that
    // strtod_l knows never reach it.
    std::optional<Engine> number()
    {
        const uchar *p = bytes();
        const qint64 start = position;
        const qint64 end = size();
        if (position < end && (p[position] == '+' || p[position] == '-'))
            ++position;
        while (position < end && isDigit(p[position]))
            ++position;
        if (position < end && p[position] == '.') {
            ++position;
            while (position < end && isDigit(p[position]))
                ++position;
        }
        if (position < end && (p[position] == 'e' || p[position] == 'E')) {
            ++position;
            if (position < end && (p[position] == '+' || p[position] == '-'))
                ++position;
            while (position < end && isDigit(p[position]))
                ++position;
        }
        // strtod_l needs a terminated copy; short tokens stay on the stack.
        const qint64 length = position - start;
        char small[64];
        std::string large;
        char *token = small;
        // Strictly less, to leave a byte for the terminator: 63 characters fit, 64 go to the heap.
        if (length < qint64(sizeof small)) {
            std::memcpy(small, p + start, size_t(length));
            small[length] = '\0';
        } else {
            large.assign(reinterpret_cast<const char *>(p + start), size_t(length));
            token = large.data();
        }
        char *stop = nullptr;
        const double value = strtod_l(token, &stop, cLocale());
        if (length == 0 || stop != token + length)
            return std::nullopt;
        return Engine(value);
    }

    // After "(": up to the first unescaped ")", or the end of the data.
    std::optional<Engine> literal()
    {
        const uchar *p = bytes();
        const qint64 end = size();
        // Most strings hold no escape: they are decoded straight from the data.
        qint64 plain = position;
        while (plain < end && p[plain] != ')' && p[plain] != '\\')
            ++plain;
        // When the scan stopped at a backslash or at the end of the data instead, `position` has
        // not moved and the loop below starts again from the first byte of the string.
        if (plain < end && p[plain] == ')') {
            // A view without a copy, used only for the duration of this decoding.
            const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char *>(p + position), plain - position);
            position = plain + 1;
            return Engine(decoded(view));
        }
        // Escapes are undone on raw bytes before any text decoding, because either half of a
        // UTF-16 unit can equal a parenthesis or a backslash and so arrive escaped. Decoding first
        // would misalign the units.
        QByteArray collected;
        while (position < end) {
            const qint64 run = position;
            while (position < end && p[position] != ')' && p[position] != '\\')
                ++position;
            collected.append(reinterpret_cast<const char *>(p + run), position - run);
            if (position >= end)
                break;
            if (p[position] == ')') {
                ++position;
                break;
            }
            ++position; // the backslash
            if (position >= end)
                return std::nullopt;
            const uchar escaped = p[position];
            // One to three octal digits make one byte: \101 is 65, "A", and \18 is the byte 1
            // followed by a plain "8". Three digits can reach 511, so only the low eight bits are
            // kept.
            if (escaped >= '0' && escaped <= '7') {
                int value = 0;
                for (int digits = 0; digits < 3 && position < end && p[position] >= '0' && p[position] <= '7'; ++digits)
                    value = value * 8 + (p[position++] - '0');
                collected.append(char(value & 0xFF));
                continue;
            }
            ++position;
            switch (escaped) {
            case 'n': collected.append('\n'); break;
            case 'r': collected.append('\r'); break;
            case 't': collected.append('\t'); break;
            case '\n':
            case '\r': break; // a line continuation
            // Any other byte stands for itself, which is how parentheses and backslashes get into
            // a string.
            default: collected.append(char(escaped)); break;
            }
        }
        return Engine(decoded(collected));
    }

    // After "<": hexadecimal digits up to ">", other bytes ignored.
    std::optional<Engine> hexadecimal()
    {
        const uchar *p = bytes();
        QByteArray collected;
        int high = -1;
        while (position < size() && p[position] != '>') {
            const int digit = hexValue(p[position++]);
            // A pending high digit survives ignored bytes, so "4 8" still makes the byte 0x48.
            if (digit < 0)
                continue;
            if (high < 0) {
                high = digit;
            } else {
                collected.append(char((high << 4) | digit));
                high = -1;
            }
        }
        // Unlike a literal string, one without its closing ">" is refused.
        if (position >= size())
            return std::nullopt;
        ++position;
        return Engine(decoded(collected));
    }

    // One value inside a container: refused when the container is at the deepest level.
    std::optional<Engine> child()
    {
        // This bounds the recursion, and with it the stack that nested data can use. A container
        // at level 512 may exist but must be empty, since even a plain number inside it comes
        // through here.
        if (depth >= maxDepth)
            return std::nullopt;
        ++depth;
        std::optional<Engine> value = parseValue();
        --depth;
        return value;
    }

    // After "[".
    std::optional<Engine> array()
    {
        Array items;
        for (;;) {
            skipBlanks();
            if (atEnd())
                return std::nullopt;
            if (peek() == ']') {
                ++position;
                return Engine(std::move(items));
            }
            // Items need no separator beyond what ends their own token: "[1-2]" holds 1 and -2.
            // One unreadable item refuses the whole array.
            std::optional<Engine> item = child();
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
        }
    }

    // After "<<".
    std::optional<Engine> parseDictionary()
    {
        Dictionary entries;
        for (;;) {
            skipBlanks();
            if (atEnd() || peek() == '>') {
                // Only a complete ">>" closes the dictionary; the end of the data or a lone ">"
                // refuses it.
                if (size() - position >= 2 && peek() == '>' && bytes()[position + 1] == '>') {
                    position += 2;
                    return Engine(std::move(entries));
                }
                return std::nullopt;
            }
            if (peek() != '/')
                return std::nullopt;
            ++position;
            QString key = name();
            std::optional<Engine> value = child();
            if (!value)
                return std::nullopt;
            // A repeated key keeps its last value.
            entries.insert_or_assign(std::move(key), std::move(*value));
        }
    }

    // Chooses the reader by the first byte. Opening marks are consumed here, as the readers for
    // strings, names and containers expect, whereas number() and keyword() need their first byte
    // still unread.
    std::optional<Engine> parseValue()
    {
        skipBlanks();
        if (atEnd())
            return std::nullopt;
        const uchar first = peek();
        switch (first) {
        case '<':
            ++position;
            if (!atEnd() && peek() == '<') {
                ++position;
                return parseDictionary();
            }
            return hexadecimal();
        case '(':
            ++position;
            return literal();
        case '/':
            ++position;
            return Engine(name());
        case '[':
            ++position;
            return array();
        case '+':
        case '-':
        case '.':
            return number();
        default:
            break;
        }
        if (isDigit(first))
            return number();
        if (keyword("true"))
            return Engine(true);
        if (keyword("false"))
            return Engine(false);
        // A null QString, so string() returns it like any text, while number() and boolean() give
        // nothing.
        if (keyword("null"))
            return Engine(QString());
        return std::nullopt;
    }
};

std::optional<Engine> dictionaryAt(const QByteArray &bytes, qint64 offset)
{
    // Depth starts at 1 because the value expected here is itself the level 1 dictionary. Bytes
    // after that value are not looked at.
    Cursor cursor{&bytes, offset, 1, {}};
    std::optional<Engine> value = cursor.parseValue();
    if (value && std::holds_alternative<Dictionary>(*value))
        return value;
    return std::nullopt;
}

} // namespace

std::optional<Engine> parse(const QByteArray &bytes)
{
    if (std::optional<Engine> tree = dictionaryAt(bytes, 0))
        return tree;
    const qint64 opener = bytes.indexOf("<<");
    // An opener at 0 was already tried above, and -1 means there is none. Only the first "<<" gets
    // this second attempt.
    if (opener > 0)
        return dictionaryAt(bytes, opener);
    return std::nullopt;
}

// A missing key sets the node to null, which the next turn or the final return passes on. With no
// keys the starting node itself comes back.
const Engine *walk(const Engine *node, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (!node)
            return nullptr;
        const Dictionary *dictionary = std::get_if<Dictionary>(node);
        if (!dictionary)
            return nullptr;
        const auto found = dictionary->find(QLatin1StringView(key));
        // Points into the tree's own map, so nothing is copied on the way down.
        node = found == dictionary->end() ? nullptr : &found->second;
    }
    return node;
}

std::optional<double> number(const Engine *node)
{
    const double *value = node ? std::get_if<double>(node) : nullptr;
    return value ? std::optional(*value) : std::nullopt;
}

std::optional<bool> boolean(const Engine *node)
{
    const bool *value = node ? std::get_if<bool>(node) : nullptr;
    return value ? std::optional(*value) : std::nullopt;
}

std::optional<QString> string(const Engine *node)
{
    // Names and null match here too, since the tree does not record which kind of token a string
    // came from.
    const QString *value = node ? std::get_if<QString>(node) : nullptr;
    return value ? std::optional(*value) : std::nullopt;
}

Array array(const Engine *node)
{
    const Array *value = node ? std::get_if<Array>(node) : nullptr;
    // A missing node, a node of another kind and an empty array look alike to the caller, who can
    // loop over the result without a check.
    return value ? *value : Array();
}

} // namespace PSDTextEngine

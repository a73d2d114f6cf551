/*
 * Turns the text of a colour file into a set of colours and a mode, and such a set into a
 * QPalette. Parsing has two stages: the whole text is first reduced to its assignments, then the
 * wanted keys are looked up in a fixed order. The first failure reported therefore follows the
 * lookup order, not the order of lines in the file, and keys nobody looks up are ignored even when
 * malformed. The built-in set fills the same fields from constants and bypasses the parser.
 */
#include "app/KorvashColors.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <stdexcept>

namespace {

// A key can stand in both collections when it is assigned more than once. The lookup tests
// unquoted first, so one unusable assignment spoils the key even beside a good one.
struct Assignments
{
    // The last quoted assignment of a key wins, since insert replaces the earlier value.
    QMap<QString, QString> quoted;
    QSet<QString> unquoted; // keys assigned at least once without a usable quoted value
};

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Reads line by line and keeps no section, so equal keys under different headers count as the same
// key. Trimming also removes the carriage return of Windows line ends.
Assignments assignments(const QString &text)
{
    Assignments result;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('[')))
            continue;
        // The first equals sign splits the line, so a value may contain more of them. A line
        // without one is ignored, not reported.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        QString key = line.left(equals).trimmed();
        // The size test keeps a key that is a lone quote character from being taken as a quoted
        // pair.
        if (key.size() >= 2 && isQuote(key.front()) && key.back() == key.front())
            key = key.mid(1, key.size() - 2);
        const QString value = line.mid(equals + 1).trimmed();

        if (!value.isEmpty() && isQuote(value.front())) {
            // The closing quote is found before any comment is looked for, because colours
            // themselves contain #. For "#0A84FF" # blue, close is 8, the value is #0A84FF and the
            // rest is a comment. Backslash escapes are not interpreted.
            const qsizetype close = value.indexOf(value.front(), 1);
            if (close > 0) {
                const QString rest = value.mid(close + 1).trimmed();
                if (rest.isEmpty() || rest.startsWith(QLatin1Char('#'))) {
                    result.quoted.insert(key, value.mid(1, close - 1));
                    continue;
                }
            }
        }
        // Reached by bare values, unclosed quotes and text after the closing quote that is no
        // comment.
        result.unquoted.insert(key);
    }
    return result;
}

QString assigned(const Assignments &found, const QString &key)
{
    if (found.unquoted.contains(key))
        throw std::runtime_error(QStringLiteral("colors.toml: %1 is no quoted string").arg(key).toStdString());
    const auto value = found.quoted.constFind(key);
    if (value == found.quoted.constEnd())
        throw std::runtime_error(QStringLiteral("colors.toml lacks %1").arg(key).toStdString());
    return *value;
}

QColor colour(const Assignments &found, const QString &key)
{
    // Stricter than QColor::fromString, which would also accept colour names and other digit
    // counts such as #rgb.
    static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    const QString value = assigned(found, key);
    if (!hex.match(value).hasMatch())
        throw std::runtime_error(
            QStringLiteral("colors.toml: %1 is no #rrggbb colour: %2").arg(key, value).toStdString());
    return QColor::fromString(value);
}

} // namespace

KorvashColors KorvashColors::parse(const QString &text)
{
    const Assignments found = assignments(text);
    KorvashColors colours;
    const QString mode = assigned(found, QStringLiteral("mode"));
    if (mode == QLatin1String("dark"))
        colours.dark = true;
    else if (mode == QLatin1String("light"))
        colours.dark = false;
    else
        throw std::runtime_error(
            QStringLiteral("colors.toml: mode must be dark or light, not %1").arg(mode).toStdString());

    colours.accent = colour(found, QStringLiteral("accent"));
    colours.selection = colour(found, QStringLiteral("selection"));
    colours.muted = colour(found, QStringLiteral("muted"));
    colours.background = colour(found, QStringLiteral("background"));
    colours.darkBackground = colour(found, QStringLiteral("dark_background"));
    colours.darkerBackground = colour(found, QStringLiteral("darker_background"));
    colours.lighterBackground = colour(found, QStringLiteral("lighter_background"));
    colours.foreground = colour(found, QStringLiteral("foreground"));
    colours.darkForeground = colour(found, QStringLiteral("dark_foreground"));
    colours.lightForeground = colour(found, QStringLiteral("light_foreground"));
    colours.brightForeground = colour(found, QStringLiteral("bright_foreground"));
    colours.red = colour(found, QStringLiteral("red"));
    const QString orange = QStringLiteral("orange");
    // An orange with an unusable value still counts as present, so it throws instead of falling
    // back to yellow. With neither key in the file, the message says that yellow is lacking.
    const bool hasOrange = found.quoted.contains(orange) || found.unquoted.contains(orange);
    colours.orange = colour(found, hasOrange ? orange : QStringLiteral("yellow"));
    return colours;
}

KorvashColors KorvashColors::builtInDark()
{
    KorvashColors colours;
    colours.dark = true;
    colours.accent = QColor(0x0A, 0x84, 0xFF);
    colours.selection = QColor(0x3A, 0x3A, 0x3A);
    colours.muted = QColor(0x4A, 0x4A, 0x4A);
    colours.background = QColor(0x24, 0x24, 0x24);
    colours.darkBackground = QColor(0x1E, 0x1E, 0x1E);
    colours.darkerBackground = QColor(0x1B, 0x1B, 0x1B);
    colours.lighterBackground = QColor(0x30, 0x30, 0x30);
    colours.foreground = QColor(0xE5, 0xE5, 0xE5);
    colours.darkForeground = QColor(0x8A, 0x8A, 0x8A);
    colours.lightForeground = QColor(0xCC, 0xCC, 0xCC);
    colours.brightForeground = QColor(0xFF, 0xFF, 0xFF);
    colours.red = QColor(0xFF, 0x45, 0x3A);
    colours.orange = QColor(0xFF, 0x9F, 0x0A);
    return colours;
}

// The calls without a colour group set the role for all groups, so the three Disabled overrides
// have to come last or they would be overwritten. The fields selection, lightForeground,
// brightForeground and red take no part in the mapping.
QPalette KorvashColors::palette() const
{
    QPalette result;
    result.setBrush(QPalette::Window, background);
    result.setBrush(QPalette::WindowText, foreground);
    result.setBrush(QPalette::Base, darkerBackground);
    result.setBrush(QPalette::AlternateBase, darkBackground);
    result.setBrush(QPalette::Text, foreground);
    result.setBrush(QPalette::Button, lighterBackground);
    result.setBrush(QPalette::ButtonText, foreground);
    result.setBrush(QPalette::Highlight, accent);
    result.setBrush(QPalette::HighlightedText, background);
    result.setBrush(QPalette::Link, accent);
    result.setBrush(QPalette::PlaceholderText, darkForeground);
    result.setBrush(QPalette::BrightText, orange);
    result.setBrush(QPalette::Mid, muted);
    result.setBrush(QPalette::Dark, darkerBackground);
    result.setBrush(QPalette::Light, lighterBackground);
    result.setBrush(QPalette::ToolTipBase, darkBackground);
    result.setBrush(QPalette::ToolTipText, foreground);
    result.setBrush(QPalette::Disabled, QPalette::WindowText, muted);
    result.setBrush(QPalette::Disabled, QPalette::Text, muted);
    result.setBrush(QPalette::Disabled, QPalette::ButtonText, muted);
    return result;
}

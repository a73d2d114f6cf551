#include "commands/CommandPaletteSearch.h"
#include "commands/CommandPaletteModel.h"

#include "document/TrimmedWhitespaces.h"

#include <QList>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// The text cut into user-perceived characters.
QList<QString> characters(const QString &text)
{
    QList<QString> found;
    if (text.isEmpty())
        return found;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype previous = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next <= previous)
            break;
        found << text.mid(previous, next - previous);
        previous = next;
    }
    return found;
}

QString normal(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

char32_t first(const QString &character)
{
    if (character.isEmpty())
        return 0;
    if (character.size() > 1 && character.at(0).isHighSurrogate() && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(character.at(0), character.at(1));
    return character.at(0).unicode();
}

bool isSpace(const QString &character)
{
    return QChar::isSpace(first(character));
}

bool isLetter(const QString &character)
{
    return QChar::isLetter(first(character));
}

bool isWordCharacter(const QString &character)
{
    const char32_t code = first(character);
    return QChar::isLetter(code) || QChar::isNumber(code);
}

// Every word, in order, at a word start of the text (after a non-letter or at the start).
bool wordsStartWords(const QList<QString> &words, const QList<QString> &text)
{
    qsizetype position = 0;
    for (const QString &word : words) {
        const QList<QString> wordCharacters = characters(word);
        const qsizetype count = wordCharacters.size();
        bool matched = false;
        for (qsizetype p = position; p + count <= text.size(); ++p) {
            if (p > 0 && isLetter(text.at(p - 1)))
                continue;
            bool equal = true;
            for (qsizetype k = 0; k < count && equal; ++k)
                equal = wordCharacters.at(k) == text.at(p + k);
            if (equal) {
                position = p + count;
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    return true;
}

} // namespace

std::optional<int> CommandPaletteSearch::score(const QString &query, const QString &text)
{
    const QString normalQuery = normal(query);
    QList<QString> queryCharacters = characters(normalQuery);
    queryCharacters.removeIf([](const QString &character) { return isSpace(character); });
    if (queryCharacters.isEmpty())
        return 0;
    const QString normalText = normal(text);
    const QList<QString> textCharacters = characters(normalText);

    qsizetype search = 0;
    qsizetype previous = -2;
    int bonus = 0;
    for (const QString &character : std::as_const(queryCharacters)) {
        qsizetype i = search;
        while (i < textCharacters.size() && textCharacters.at(i) != character)
            ++i;
        if (i >= textCharacters.size())
            return std::nullopt;
        if (i == 0)
            bonus += 9;
        else if (isWordCharacter(textCharacters.at(i - 1)))
            bonus += i == previous + 1 ? 6 : 1;
        else
            bonus += i == previous + 1 ? 14 : 9;
        previous = i;
        search = i + 1;
    }

    const QString trimmed = trimmedWhitespaces(normalQuery);
    const QStringList words = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int tier = 0;
    if (wordsStartWords({trimmed}, textCharacters))
        tier = 5'000'000;
    else if (words.size() > 1 && wordsStartWords(words, textCharacters))
        tier = 4'000'000;
    else if (normalText.contains(trimmed))
        tier = 3'000'000;
    else if (QString(normalText).remove(QLatin1Char(' ')).contains(queryCharacters.join(QString())))
        tier = 2'000'000;
    else
        tier = 1'000'000 + 100 * bonus;
    return tier - int(textCharacters.size() / 4);
}

std::vector<CommandPaletteEntry> CommandPaletteSearch::rank(const std::vector<CommandPaletteEntry> &entries,
                                                            const QString &query)
{
    struct Scored
    {
        const CommandPaletteEntry *entry;
        int score;
    };
    std::vector<Scored> kept;
    kept.reserve(entries.size());
    for (const CommandPaletteEntry &entry : entries) {
        if (const std::optional<int> score = CommandPaletteSearch::score(query, entry.title))
            kept.push_back({&entry, *score});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Scored &a, const Scored &b) {
        if (a.entry->enabled != b.entry->enabled)
            return a.entry->enabled;
        return a.score > b.score;
    });
    std::vector<CommandPaletteEntry> shown;
    shown.reserve(kept.size());
    for (const Scored &each : kept)
        shown.push_back(*each.entry);
    return shown;
}

void CommandPaletteModel::setQuery(const QString &text)
{
    if (text != query)
        selectedIndex = 0;
    query = text;
}

void CommandPaletteModel::move(int delta)
{
    const int n = int(CommandPaletteSearch::rank(entries, query).size());
    if (n == 0) {
        selectedIndex = 0;
        return;
    }
    selectedIndex = ((selectedIndex + delta) % n + n) % n;
}

std::optional<CommandPaletteEntry> CommandPaletteModel::selected() const
{
    const std::vector<CommandPaletteEntry> shown = CommandPaletteSearch::rank(entries, query);
    if (selectedIndex < 0 || selectedIndex >= int(shown.size()))
        return std::nullopt;
    return shown[size_t(selectedIndex)];
}

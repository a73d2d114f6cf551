/*
 * Scores palette entries against a typed query and keeps the highlight within the ranked result.
 * The query is lowercased, normalised and cut up once; each title is then treated the same way and
 * gets a tiered score, or none if the query's characters do not occur in it in order. The model
 * stores the query and a row index rather than the ranked list, and ranks again whenever the
 * highlight moves or is looked up. The index therefore has meaning only together with the current
 * query.
 */
#include "commands/CommandPaletteSearch.h"
#include "commands/CommandPaletteModel.h"

#include "document/TrimmedWhitespaces.h"

#include <QList>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// The text cut into user-perceived characters, as views into `text` (which must outlive them).
QList<QStringView> characters(const QString &text)
{
    QList<QStringView> found;
    if (text.isEmpty())
        return found;
    found.reserve(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype previous = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next <= previous)
            break;
        found << QStringView(text).mid(previous, next - previous);
        previous = next;
    }
    return found;
}

// Composed form lets an "e" followed by a combining accent equal a typed "é", since characters are
// later compared code unit by code unit.
QString normal(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

// The leading code point of a character, with a surrogate pair joined into one; combining marks
// after it are ignored.
char32_t first(QStringView character)
{
    if (character.isEmpty())
        return 0;
    if (character.size() > 1 && character.at(0).isHighSurrogate() && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(character.at(0), character.at(1));
    return character.at(0).unicode();
}

bool isSpace(QStringView character)
{
    return QChar::isSpace(first(character));
}

bool isLetter(QStringView character)
{
    return QChar::isLetter(first(character));
}

bool isWordCharacter(QStringView character)
{
    const char32_t code = first(character);
    return QChar::isLetter(code) || QChar::isNumber(code);
}

// Every word, in order, at a word start of the text (after a non-letter or at the start).
bool wordsStartWords(const QList<QList<QStringView>> &words, const QList<QStringView> &text)
{
    // Each word is searched for after the end of the one before, so "layer new" does not match
    // "new layer". Digits are no letters, so a word may also start right after one.
    qsizetype position = 0;
    for (const QList<QStringView> &wordCharacters : words) {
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

// What scoring needs of a query, worked out once for all the titles it is matched against.
// Not copyable: its character lists are views into its own strings.
struct Query
{
    // The members are initialised in declaration order, and each of the three strings is made from
    // the one before it, so their order in the struct matters.
    explicit Query(const QString &query)
        : normalQuery(normal(query))
        , trimmed(trimmedWhitespaces(normalQuery))
        , words(trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    {
        queryCharacters = characters(normalQuery);
        queryCharacters.removeIf([](QStringView character) { return isSpace(character); });
        for (QStringView character : std::as_const(queryCharacters))
            joined += character;
        whole = {characters(trimmed)};
        for (const QString &word : std::as_const(words))
            wordCharacters << characters(word);
    }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    std::optional<int> score(const QString &text) const;

    const QString normalQuery;
    const QString trimmed;
    const QStringList words;
    QList<QStringView> queryCharacters;
    QString joined;
    QList<QList<QStringView>> whole;
    QList<QList<QStringView>> wordCharacters;
};

std::optional<int> Query::score(const QString &text) const
{
    if (queryCharacters.isEmpty())
        return 0;
    const QString normalText = normal(text);
    const QList<QStringView> textCharacters = characters(normalText);

    qsizetype search = 0;
    // No index follows -2, so the first character found cannot count as adjacent to an earlier
    // one.
    qsizetype previous = -2;
    int bonus = 0;
    for (QStringView character : queryCharacters) {
        qsizetype i = search;
        while (i < textCharacters.size() && textCharacters.at(i) != character)
            ++i;
        if (i >= textCharacters.size())
            return std::nullopt;
        // "gb" in "gaussian blur" finds g at 0 (+9) and b at 9 after a space (+9), a bonus of 18.
        // No higher tier applies, so the score is 1,000,000 + 1,800 - 13 / 4 = 1,001,797.
        if (i == 0)
            bonus += 9;
        else if (isWordCharacter(textCharacters.at(i - 1)))
            bonus += i == previous + 1 ? 6 : 1;
        else
            bonus += i == previous + 1 ? 14 : 9;
        previous = i;
        search = i + 1;
    }

    // The tiers are tried from strongest to weakest. A character adds at most 14, so the bonus
    // needs over 700 query characters to reach the next tier.
    int tier = 0;
    if (wordsStartWords(whole, textCharacters))
        tier = 5'000'000;
    else if (words.size() > 1 && wordsStartWords(wordCharacters, textCharacters))
        tier = 4'000'000;
    else if (normalText.contains(trimmed))
        tier = 3'000'000;
    else if (QString(normalText).remove(QLatin1Char(' ')).contains(joined))
        tier = 2'000'000;
    else
        tier = 1'000'000 + 100 * bonus;
    return tier - int(textCharacters.size() / 4);
}

} // namespace

std::optional<int> CommandPaletteSearch::score(const QString &query, const QString &text)
{
    return Query(query).score(text);
}

std::vector<CommandPaletteEntry> CommandPaletteSearch::rank(const std::vector<CommandPaletteEntry> &entries,
                                                            const QString &query)
{
    struct Scored
    {
        // Points into the caller's entries, so sorting moves small records and the entries are
        // copied once, in their final order.
        const CommandPaletteEntry *entry;
        int score;
    };
    const Query prepared(query);
    std::vector<Scored> kept;
    kept.reserve(entries.size());
    for (const CommandPaletteEntry &entry : entries) {
        if (const std::optional<int> score = prepared.score(entry.title))
            kept.push_back({&entry, *score});
    }
    // The best match leads whether it can run or not, so that Return never runs a weaker match
    // in its place; between equal scores the enabled entry goes first.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.entry->enabled && !b.entry->enabled;
    });
    std::vector<CommandPaletteEntry> shown;
    shown.reserve(kept.size());
    for (const Scored &each : kept)
        shown.push_back(*each.entry);
    return shown;
}

void CommandPaletteModel::setQuery(const QString &text)
{
    // The comparison has to come before the assignment, which would make both texts equal.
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
    // In C++ the remainder of a negative number is not positive, hence the added n: with 5 rows,
    // moving -1 from row 0 gives (-1 + 5) % 5 = 4.
    selectedIndex = ((selectedIndex + delta) % n + n) % n;
}

std::optional<CommandPaletteEntry> CommandPaletteModel::selected() const
{
    const std::vector<CommandPaletteEntry> shown = CommandPaletteSearch::rank(entries, query);
    // Covers an empty list as well as an index beyond the rows that match.
    if (selectedIndex < 0 || selectedIndex >= int(shown.size()))
        return std::nullopt;
    return shown[size_t(selectedIndex)];
}

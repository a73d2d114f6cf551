/*
 * Keeps, for each row of the shortcut table, the chord now in force beside its default, and
 * translates key presses from the one to the other. The lists behind rows(), m_inForce and
 * m_inForceSignatures run parallel to ShortcutDefinition::all(), so one index means the same
 * shortcut in all four. A set of overrides arrives from the settings or from a caller, must pass
 * problem(), and is then installed, which rebuilds the in-force lists. Lookups and event rewriting
 * read those lists and change nothing.
 */
#include "commands/ShortcutSettings.h"

#include "raster/Logging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QSettings>

namespace {

// Key presses are matched against the table on every key press, so the table is also kept as
// 32-bit signatures: the mask above the key's UTF-16 unit. Only a one-character key with a mask
// from 0 to 15 has one; every other chord gets `none`, which equals no signature of the table
// (the table and every installed override are valid).
constexpr quint32 none = 0xFFFFFFFF;

// Packs a chord into one number so that matching is an integer comparison. Mask 2 with "K" (0x4B)
// gives 0x0002004B; the largest possible result is 0x000FFFFF, so no real chord can collide with
// `none`.
quint32 signature(const ShortcutChord &chord)
{
    if (chord.key.size() != 1 || chord.modifiers < 0 || chord.modifiers > 15)
        return none;
    return quint32(chord.modifiers) << 16 | chord.key.front().unicode();
}

constexpr quint32 maskOf(quint32 signature)
{
    return signature >> 16;
}

enum class Section : quint8 { menus, canvas, text };

struct Row
{
    Section section;
    quint32 defaultSignature;
};

// Built once, in table order, and not touched by install(): it holds the defaults, which do not
// change when the user reassigns a shortcut.
const std::vector<Row> &rows()
{
    static const std::vector<Row> table = [] {
        std::vector<Row> built;
        for (const ShortcutDefinition &definition : ShortcutDefinition::all()) {
            // A section that is neither "Menus" nor "Text Editing" counts as canvas.
            const Section section = definition.section == ShortcutDefinition::menusSection()
                ? Section::menus
                : definition.section == ShortcutDefinition::textSection() ? Section::text
                                                                          : Section::canvas;
            built.push_back({section, signature(definition.chord)});
        }
        return built;
    }();
    return table;
}

// The caller owns the result, while the event passed in stays with whoever delivered it.
std::unique_ptr<QKeyEvent> copyOf(const QKeyEvent &event)
{
    return std::unique_ptr<QKeyEvent>(event.clone());
}

} // namespace

ShortcutSettings &ShortcutSettings::shared()
{
    static ShortcutSettings settings;
    return settings;
}

ShortcutSettings::ShortcutSettings()
{
    install({});
    reload();
}

// Expects a set that has passed problem(), or an empty one. m_overrides must be assigned before
// the loop, because chord() reads it to work out each row.
void ShortcutSettings::install(Overrides overrides)
{
    m_overrides = std::move(overrides);
    const std::vector<ShortcutDefinition> &definitions = ShortcutDefinition::all();
    m_inForce.clear();
    m_inForceSignatures.clear();
    m_inForce.reserve(definitions.size());
    m_inForceSignatures.reserve(definitions.size());
    for (const ShortcutDefinition &definition : definitions) {
        m_inForce.push_back(chord(definition));
        m_inForceSignatures.push_back(signature(m_inForce.back()));
    }
}

void ShortcutSettings::reload()
{
    // The defaults go in first, so a missing, unreadable or refused set leaves them in force.
    install({});
    const QByteArray stored = QSettings().value(QLatin1String(settingsKey)).toByteArray();
    if (!stored.isEmpty()) {
        // Anything but a JSON object document reads as no entries.
        const QJsonObject object = QJsonDocument::fromJson(stored).object();
        Overrides loaded;
        for (auto member = object.begin(); member != object.end(); ++member) {
            const QJsonObject value = member.value().toObject();
            // A missing or non-numeric mask becomes -1, which is outside the range problem()
            // accepts, so a damaged entry is not mistaken for a chord without modifiers.
            loaded.insert(member.key(), ShortcutChord(value.value(QLatin1String("key")).toString(),
                                                      value.value(QLatin1String("modifiers")).toInt(-1)));
        }
        if (const std::optional<QString> message = problem(loaded))
            qCWarning(lcApp).noquote() << "stored keyboard shortcuts ignored:" << *message;
        else
            install(std::move(loaded));
    }
    Q_EMIT changed();
}

bool ShortcutSettings::save(const Overrides &proposed)
{
    if (problem(proposed))
        return false;
    install(proposed);
    QJsonObject object;
    for (auto entry = proposed.begin(); entry != proposed.end(); ++entry) {
        object.insert(entry.key(), QJsonObject{{QLatin1String("key"), entry->key},
                                               {QLatin1String("modifiers"), entry->modifiers}});
    }
    QSettings().setValue(QLatin1String(settingsKey), QJsonDocument(object).toJson(QJsonDocument::Compact));
    Q_EMIT changed();
    return true;
}

// Checks the whole table as it would stand with the set applied, not the overrides alone. An
// override that clashes with an untouched default is therefore found, while two shortcuts that
// swap their chords pass, since just the final assignment is compared.
std::optional<QString> ShortcutSettings::problem(const Overrides &proposed)
{
    QHash<QString, QString> seen;
    for (const ShortcutDefinition &definition : ShortcutDefinition::all()) {
        const ShortcutChord chord = proposed.value(definition.id(), definition.chord);
        // The cast turns a negative mask into a very large number, so one comparison rejects both
        // -1 and 16.
        if (chord.key.size() != 1 || unsigned(chord.modifiers) > 15u)
            return QStringLiteral("Choose a single key with optional modifiers.");
        if (definition.section == ShortcutDefinition::textSection()
            && !(chord.modifiers & (ShortcutChord::ctrl | ShortcutChord::alt | ShortcutChord::meta)))
            return QStringLiteral("Text-editing shortcuts need Ctrl, Alt or Meta so they do not "
                                  "replace normal typing.");
        // Mask and key together identify the chord: mask 2 with "K" gives "2:K". The value kept
        // with it is the title of the first row that used it, for the message.
        const QString key = QString::number(chord.modifiers) + QLatin1Char(':') + chord.key;
        const auto earlier = seen.constFind(key);
        if (earlier != seen.constEnd())
            return QStringLiteral("%1 is assigned to both %2 and %3.")
                .arg(chord.label(), *earlier, definition.title);
        seen.insert(key, definition.title);
    }
    return std::nullopt;
}

ShortcutChord ShortcutSettings::chord(const ShortcutDefinition &definition) const
{
    return m_overrides.value(definition.id(), definition.chord);
}

// Matches against the defaults and answers from the same index of the in-force list. A chord
// without a signature skips the scan and comes back unchanged.
ShortcutChord ShortcutSettings::native(const ShortcutChord &wanted) const
{
    const std::vector<Row> &table = rows();
    const quint32 key = signature(wanted);
    for (size_t i = 0; key != none && i < table.size(); ++i) {
        if (table[i].section != Section::menus && table[i].defaultSignature == key)
            return m_inForce[i];
    }
    return wanted;
}

// A match replaces the whole sequence by a single combination; without one the sequence is
// returned with all its combinations.
QKeySequence ShortcutSettings::menu(const QKeySequence &sequence) const
{
    const ShortcutChord wanted(sequence.isEmpty() ? QKeyCombination::fromCombined(0) : sequence[0]);
    const std::vector<Row> &table = rows();
    const quint32 key = signature(wanted);
    for (size_t i = 0; key != none && i < table.size(); ++i) {
        if (table[i].section == Section::menus && table[i].defaultSignature == key)
            return QKeySequence(m_inForce[i].combination());
    }
    return sequence;
}

// The order of the tests matters. If a canvas shortcut moves from B to Q, pressing Q yields B and
// pressing B yields null. If another canvas shortcut has meanwhile been given B, the first loop
// finds that new owner before the second can drop the press.
std::unique_ptr<QKeyEvent> ShortcutSettings::canvasEvent(const QKeyEvent &event) const
{
    std::unique_ptr<QKeyEvent> copy = copyOf(event);
    // Without overrides each chord in force is its default, so there is nothing to translate.
    if (m_overrides.isEmpty())
        return copy;
    const quint32 pressed = signature(ShortcutChord(event));
    if (pressed == none)
        return copy;
    const std::vector<Row> &table = rows();
    const std::vector<ShortcutDefinition> &definitions = ShortcutDefinition::all();

    // A canvas shortcut assigned to this chord: handled as its default chord.
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].section == Section::canvas && m_inForceSignatures[i] == pressed) {
            if (table[i].defaultSignature == pressed)
                return copy;
            return definitions[i].chord.event(event);
        }
    }
    // A default chord whose shortcut moved elsewhere does nothing.
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].section != Section::text && table[i].defaultSignature == pressed
            && m_inForceSignatures[i] != pressed)
            return nullptr;
    }
    // Shift with a reassigned plain key: the canvas reads Shift with the default key, and Shift
    // with a plain default key that moved away does nothing.
    if (maskOf(pressed) == quint32(ShortcutChord::shift)) {
        // The low 16 bits are the signature of the same key without modifiers, as its mask is 0.
        // With B moved to Q, Shift+Q arrives as Shift+B and Shift+B itself is dropped.
        const quint32 plain = pressed & 0xFFFF;
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].section != Section::menus && maskOf(table[i].defaultSignature) == 0
                && m_inForceSignatures[i] == plain)
                return ShortcutChord(definitions[i].chord.key, ShortcutChord::shift).event(event);
        }
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].section != Section::menus && table[i].defaultSignature == plain
                && m_inForceSignatures[i] != plain)
                return nullptr;
        }
    }
    return copy;
}

std::unique_ptr<QKeyEvent> ShortcutSettings::textEvent(const QKeyEvent &event) const
{
    std::unique_ptr<QKeyEvent> copy = copyOf(event);
    if (m_overrides.isEmpty())
        return copy;
    const quint32 pressed = signature(ShortcutChord(event));
    if (pressed == none)
        return copy;
    const std::vector<Row> &table = rows();
    const std::vector<ShortcutDefinition> &definitions = ShortcutDefinition::all();
    // A key without modifiers has mask 0, so its character code is already its signature.
    const quint32 escape = ShortcutChord::escapeKey;
    // Rows are chosen by their default, so the Escape row remains a candidate after the user has
    // moved it to another chord. Other canvas and menu rows are left out, which lets their plain
    // letters reach the text as typing.
    const auto candidate = [&table, escape](size_t i) {
        return table[i].section == Section::text || table[i].defaultSignature == escape;
    };
    for (size_t i = 0; i < table.size(); ++i) {
        if (candidate(i) && m_inForceSignatures[i] == pressed) {
            if (table[i].defaultSignature == pressed)
                return copy;
            return definitions[i].chord.event(event);
        }
    }
    for (size_t i = 0; i < table.size(); ++i) {
        if (candidate(i) && table[i].defaultSignature == pressed && m_inForceSignatures[i] != pressed)
            return nullptr;
    }
    return copy;
}

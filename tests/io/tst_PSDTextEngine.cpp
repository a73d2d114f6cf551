// Text engine data parsed from hand-made bytes: every value kind, strings with their escapes
// and encodings, numbers in any locale, the second attempt at the first "<<", nesting, refusals.
#include "io/PSDTextEngine.h"

#include <QtTest>

#include <clocale>
#include <cmath>

using PSDTextEngine::Array;
using PSDTextEngine::Dictionary;
using PSDTextEngine::Engine;

// Qt Test keeps row values in QVariant, so the optional needs a metatype before it can be a column
// type. An empty optional stands for input that must be refused.
Q_DECLARE_METATYPE(std::optional<Engine>)

namespace {

// The value under /v of "<< /v <value> >>", or none when the dictionary is refused.
std::optional<Engine> valueOf(const QByteArray &value)
{
    // The space before ">>" is what ends an unclosed token: "true" is followed by a delimiter
    // here, while "truex" is not.
    const std::optional<Engine> tree = PSDTextEngine::parse("<< /v " + value + " >>");
    if (!tree)
        return std::nullopt;
    // walk points into tree, which dies with this function, so the node is returned as a copy.
    const Engine *node = PSDTextEngine::walk(&*tree, {"v"});
    if (!node)
        return std::nullopt;
    return *node;
}

// Streaming into a row checks the type against the column's, so a bare double or Engine would not
// match; this gives each accepted value the exact optional type.
std::optional<Engine> some(Engine value)
{
    return std::optional<Engine>(std::move(value));
}

// text(QString()) means accepted with an empty string, which is not the same outcome as refused.
std::optional<Engine> text(const QString &value)
{
    return some(Engine(value));
}

// Nested arrays: the top dictionary at level 1 holds `[` at level 2, and so on down to the
// innermost array at the given level, which holds one number.
QByteArray nested(int level)
{
    // nested(3) gives "<< /a [[1]] >>": dictionary at level 1, arrays at 2 and 3, and the number
    // itself at 4, one deeper than the argument.
    return "<< /a " + QByteArray(level - 1, '[') + "1" + QByteArray(level - 1, ']') + " >>";
}

} // namespace

// Qt Test finds the private slots through moc and runs a test once for each row added by the slot
// of the same name ending in _data.
class tst_PSDTextEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void values_data();
    void values();
    void attempts_data();
    void attempts();
    void numbersIgnoreTheLocale();
    void nesting();
    void lookups();
};

void tst_PSDTextEngine::values_data()
{
    // The column names and types must match the QFETCH lines in values().
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::optional<Engine>>("expected");
    const std::optional<Engine> refused;

    // Numbers: the token ends at the first byte that does not fit, and must convert whole.
    QTest::newRow("integer") << QByteArray("42") << some(42.0);
    QTest::newRow("2e2") << QByteArray("2e2") << some(200.0);
    QTest::newRow(".5") << QByteArray(".5") << some(0.5);
    QTest::newRow("-1.25E-1") << QByteArray("-1.25E-1") << some(-0.125);
    // The second point cannot belong to 1.2, so it ends that token and starts the next number, .3,
    // with no space needed between them.
    QTest::newRow("1.2.3 in an array") << QByteArray("[1.2.3]") << some(Array{Engine(1.2), Engine(0.3)});
    QTest::newRow("lone sign") << QByteArray("-") << refused;
    QTest::newRow("lone point") << QByteArray(".") << refused;
    // The "e" is taken into the token, which then fails to convert whole; it does not fall back to
    // 1.
    QTest::newRow("exponent without digits") << QByteArray("1e") << refused;

    // Keywords need a delimiter after them.
    QTest::newRow("true") << QByteArray("true") << some(true);
    QTest::newRow("false") << QByteArray("false") << some(false);
    QTest::newRow("null") << QByteArray("null") << text(QString());
    QTest::newRow("true then a letter") << QByteArray("truex") << refused;
    QTest::newRow("true then a digit") << QByteArray("true1") << refused;
    QTest::newRow("true then a high byte") << QByteArray("true\xC3") << refused;
    QTest::newRow("true closing an array") << QByteArray("[true]") << some(Array{Engine(true)});
    QTest::newRow("unknown word") << QByteArray("maybe") << refused;

    // Names.
    QTest::newRow("name") << QByteArray("/Helvetica-Bold") << text(QStringLiteral("Helvetica-Bold"));
    QTest::newRow("empty name") << QByteArray("/ ") << text(QString());
    // The high byte neither cuts the name to "Caf" nor refuses the dictionary: the whole name
    // comes out empty.
    QTest::newRow("name with a high byte") << QByteArray("/Caf\xE9") << text(QString());

    // Literal strings and their escapes.
    QTest::newRow("literal") << QByteArray("(Hello World)") << text(QStringLiteral("Hello World"));
    QTest::newRow("octal 101") << QByteArray("(\\101)") << text(QStringLiteral("A"));
    // An octal escape takes at most three digits, so \101 gives A and the last 1 is plain text.
    QTest::newRow("octal 1011") << QByteArray("(\\1011)") << text(QStringLiteral("A1"));
    // Octal 777 is 511, too large for a byte; the expected 0xFF is its low eight bits.
    QTest::newRow("octal 777") << QByteArray("(\\777)") << text(QString(QChar(0xFF)));
    QTest::newRow("n r t") << QByteArray("(\\n\\r\\t)") << text(QStringLiteral("\n\r\t"));
    QTest::newRow("escaped bracket and backslash") << QByteArray("(a\\)b\\\\c)") << text(QStringLiteral("a)b\\c"));
    // The letter itself is expected, not a backspace.
    QTest::newRow("escaped letter") << QByteArray("(\\b)") << text(QStringLiteral("b"));
    // A backslash drops just the one byte after it: the first pair loses its line feed, but of the
    // CR LF only the CR goes, so the line feed stays before c.
    QTest::newRow("line continuation") << QByteArray("(a\\\nb\\\r\nc)") << text(QStringLiteral("ab\nc"));
    // The explicit length is needed because the bytes contain zeros, where the plain constructor
    // would stop.
    QTest::newRow("UTF-16") << QByteArray("(\xFE\xFF\x00H\x00i)", 8) << text(QStringLiteral("Hi"));
    // Three bytes follow the mark, so the last unit is incomplete and the whole string comes out
    // empty, not "H".
    QTest::newRow("UTF-16 odd") << QByteArray("(\xFE\xFF\x00H\x00)", 7) << text(QString());
    QTest::newRow("UTF-16 second mark kept") << QByteArray("(\xFE\xFF\xFE\xFF\x00\x41)", 8)
                                             << text(QString(QChar(0xFEFF)) + QLatin1Char('A'));
    QTest::newRow("Latin-1") << QByteArray("(\xE9t\xE9)") << text(QStringLiteral("été"));
    // The first ")" ends the string as "a(b", leaving "c)" where a key or ">>" has to come.
    QTest::newRow("inner opener does not nest") << QByteArray("(a(b)c)") << refused;

    // Hexadecimal strings.
    QTest::newRow("hex 48 69") << QByteArray("<48 69>") << text(QStringLiteral("Hi"));
    // The 6 has no partner and is dropped, not padded to 60.
    QTest::newRow("hex odd digit dropped") << QByteArray("<486>") << text(QStringLiteral("H"));
    QTest::newRow("hex UTF-16") << QByteArray("<FEFF0048>") << text(QStringLiteral("H"));

    // Containers.
    QTest::newRow("empty array") << QByteArray("[]") << some(Array{});
    QTest::newRow("array of kinds") << QByteArray("[1 (a) /b [] << >>]")
                                    << some(Array{Engine(1.0), Engine(QStringLiteral("a")), Engine(QStringLiteral("b")),
                                                  Engine(Array{}), Engine(Dictionary{})});
    // The comment runs to the line feed, so its "]" and the 2 are skipped.
    QTest::newRow("comment inside") << QByteArray("[1 % a comment ] 2\n 3]") << some(Array{Engine(1.0), Engine(3.0)});
    QTest::newRow("key given twice") << QByteArray("<< /k 1 /k 2 >>") << some(Dictionary{{QStringLiteral("k"), Engine(2.0)}});
    QTest::newRow("empty key") << QByteArray("<< / 1 >>") << some(Dictionary{{QString(), Engine(1.0)}});
    QTest::newRow("single closer") << QByteArray("<< /k 1 > >") << refused;
    QTest::newRow("entry without a slash") << QByteArray("<< k 1 >>") << refused;
}

void tst_PSDTextEngine::values()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<Engine>, expected);
    const std::optional<Engine> parsed = valueOf(value);
    // A mismatch leaves the function here, so parsed is known to hold a value when it is
    // dereferenced below.
    QCOMPARE(parsed.has_value(), expected.has_value());
    if (expected)
        QVERIFY(*parsed == *expected);
}

void tst_PSDTextEngine::attempts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parses");
    QTest::newRow("blank lines first") << QByteArray("\n\n\r\n<< /a 1 >>") << true;
    QTest::newRow("comment first") << QByteArray("% header\n<< /a 1 >>") << true;
    QTest::newRow("other material first") << (QByteArray("\x00\x01xy", 4) + "<< /a 1 >>") << true;
    QTest::newRow("a number and no opener") << QByteArray("12 [1 2]") << false;
    QTest::newRow("an array, then a dictionary") << QByteArray("[<< /a 1 >>]") << true;
    // The first "<<" is the one that has just failed, so there is no second attempt, and the later
    // dictionary is not tried although it is well formed.
    QTest::newRow("a dictionary at offset 0 refused") << QByteArray("<< /a 1 > << /b 2 >>") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("unterminated dictionary") << QByteArray("<< /a 1") << false;
    QTest::newRow("unterminated array") << QByteArray("<< /a [1 2 >>") << false;
    QTest::newRow("unterminated hex") << QByteArray("<< /a <4142") << false;
    QTest::newRow("unterminated literal") << QByteArray("<< /a (abc") << false; // then no ">>"
    QTest::newRow("trailing backslash") << QByteArray("<< /a (abc\\") << false;
    // Reading stops at the outer ">>", so the unclosed bracket after it does no harm.
    QTest::newRow("trailing bytes ignored") << QByteArray("<< /a 1 >> junk (") << true;
}

void tst_PSDTextEngine::attempts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parses);
    QCOMPARE(PSDTextEngine::parse(bytes).has_value(), parses);
}

void tst_PSDTextEngine::numbersIgnoreTheLocale()
{
    const QByteArray bytes("<< /a 1.5 /b [0.25 -2e-1] >>");
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because later setlocale calls may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    bool switched = false;
    // Locale names differ between systems; a failed call returns null and changes nothing, so the
    // next name can be tried.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    }
    if (!switched)
        QSKIP("no comma-decimal locale is installed");
    // With a decimal comma strtod stops at the point and gives 1. It has to run before the locale
    // is restored, as does the parse.
    const double probe = std::strtod("1.5", nullptr);
    const std::optional<Engine> tree = PSDTextEngine::parse(bytes);
    // Restored ahead of the checks, since a failing one returns at once and would leave the locale
    // changed for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    QCOMPARE(probe, 1.0); // the locale really reads a comma
    QVERIFY(tree);
    QCOMPARE(PSDTextEngine::number(PSDTextEngine::walk(&*tree, {"a"})), 1.5);
    QVERIFY(*PSDTextEngine::walk(&*tree, {"b"}) == Engine(Array{Engine(0.25), Engine(-0.2)}));
}

void tst_PSDTextEngine::nesting()
{
    // The top dictionary is level 1: values down to level 512 are accepted.
    QVERIFY(PSDTextEngine::parse(nested(511)));
    // 511 brackets fill levels 2 to 512, and the innermost holds nothing that would reach 513.
    QVERIFY(PSDTextEngine::parse("<< /a " + QByteArray(511, '[') + QByteArray(511, ']') + " >>")); // empty at 512
    QVERIFY(!PSDTextEngine::parse(nested(512)));                                                  // 1 at 513
    QVERIFY(!PSDTextEngine::parse(nested(5000)));
}

void tst_PSDTextEngine::lookups()
{
    const std::optional<Engine> tree = PSDTextEngine::parse(
        "<< /EngineDict << /StyleRun << /RunArray [ << /A 1 >> << /A 2 >> ] >> /Flag true /Name (x) >> >>");
    QVERIFY(tree);
    const Engine *root = &*tree;
    // An empty path returns the starting pointer itself, not a copy.
    QCOMPARE(PSDTextEngine::walk(root, {}), root);
    QVERIFY(!PSDTextEngine::walk(nullptr, {}));
    const Engine *runs = PSDTextEngine::walk(root, {"EngineDict", "StyleRun", "RunArray"});
    QCOMPARE(PSDTextEngine::array(runs).size(), size_t(2));
    // walk steps through dictionaries by key; it does not search an array's elements.
    QVERIFY(!PSDTextEngine::walk(root, {"EngineDict", "StyleRun", "RunArray", "A"})); // through an array
    QVERIFY(!PSDTextEngine::walk(root, {"EngineDict", "Missing"}));
    QVERIFY(PSDTextEngine::array(PSDTextEngine::walk(root, {"EngineDict"})).empty());
    QVERIFY(PSDTextEngine::array(nullptr).empty());

    const Engine *flag = PSDTextEngine::walk(root, {"EngineDict", "Flag"});
    QCOMPARE(PSDTextEngine::boolean(flag), true);
    QVERIFY(!PSDTextEngine::number(flag)); // a boolean is not a number
    QVERIFY(!PSDTextEngine::string(flag));
    QCOMPARE(PSDTextEngine::string(PSDTextEngine::walk(root, {"EngineDict", "Name"})), QStringLiteral("x"));
    // Array elements are reached by index, and each can be the start of a new walk, as the last
    // check does.
    const Array copied = PSDTextEngine::array(runs);
    QVERIFY(!PSDTextEngine::number(&copied[1]));
    QCOMPARE(PSDTextEngine::number(PSDTextEngine::walk(&copied[1], {"A"})), 2.0);
}

// Runs without a GUI application, so no display is needed. The .moc include follows because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_PSDTextEngine)
#include "tst_PSDTextEngine.moc"

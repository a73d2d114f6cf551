#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <variant>
#include <vector>

// The "EngineData" of Photoshop type layers: the text engine's PostScript-like description of a
// text (dictionaries, arrays, names, numbers, booleans, strings) parsed into plain values, with
// typed lookups. A pure parser: nothing is thrown or reported, a block it cannot parse gives no
// tree. Numbers are read in the "C" locale whatever the process's locale. Callable from any
// thread.
namespace PSDTextEngine {

struct Engine;
// Keys compared case-sensitively; looked up by Latin-1 keys without making strings.
using Dictionary = std::map<QString, Engine, std::less<>>;
using Array = std::vector<Engine>;            // in file order

// One value. Text strings, hexadecimal strings, names (without their slash) and null are strings.
struct Engine : std::variant<double, bool, QString, Dictionary, Array>
{
    using variant::variant;
};

constexpr int maxDepth = 512; // nesting levels, the top dictionary being level 1

// The tree of the bytes when it is a dictionary: the first value, or else the value at the
// first "<<" (files may start with other material).
std::optional<Engine> parse(const QByteArray &bytes);

// The node reached from `node` through dictionaries by the keys (Latin-1); null when a key is
// missing or a node on the way is not a dictionary. Pointers stay valid while the tree lives.
const Engine *walk(const Engine *node, std::initializer_list<const char *> keys);

// The node's value when it exists and holds exactly that kind (a boolean is not a number).
std::optional<double> number(const Engine *node);
std::optional<bool> boolean(const Engine *node);
std::optional<QString> string(const Engine *node);
// A copy of the node's array; empty when the node is null or not an array.
Array array(const Engine *node);

} // namespace PSDTextEngine

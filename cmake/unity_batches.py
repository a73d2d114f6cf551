#!/usr/bin/env python3
"""Unity batches of the build: which sources compile together as one translation unit.

Sources of one batch share one translation unit, so what each keeps to itself meets there: two
helpers of one name (in an anonymous namespace, or static at file scope) fail to compile or, with
different parameters, silently become overloads of each other, and a call may reach the other
file's helper; a file-scope `using namespace` or a macro left defined reaches the sources after it.

  unity_batches.py group SIZE TARGET SOURCE...
      Prints "GROUP<tab>SOURCE" for each source (CMake's UNITY_GROUP), or "alone<tab>SOURCE" for one
      that must compile by itself: it sets compiler options for its own code (#pragma GCC) or
      leaves a macro defined. Two sources share a batch of at most SIZE only when neither keeps
      a name to itself that the other keeps or uses unqualified (the one's helper would hide what
      the other means) and both open the same namespaces at file scope. The sources with most
      such conflicts are placed first, each into the first batch it may join.
  unity_batches.py check BUILD_FOLDER
      Fails, naming both sources, when a batch CMake wrote (Unity/unity_*_cxx.cxx) holds two sources
      that may not share one (a source changed after the build folder was configured: configure
      it again to regroup).
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)
TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
RAW_STRING = re.compile(r'R"([^(\s]*)\(.*?\)\1"', re.S)
DIRECTIVE = re.compile(r'^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', re.M)
TYPE = re.compile(r'\b(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)\s*(?:final\b)?\s*(?::[^{;]*)?$')
IDENT_BEFORE = re.compile(r'(\w+)\s*(?:\[[^\]]*\]\s*)*$')


def stripped(text):
    """The text without comments, strings, character literals or preprocessor lines."""
    text = RAW_STRING.sub('""', text)
    text = TOKENS.sub(lambda m: ' ' if m.group(0).startswith('/') else '""', text)
    # A directive's continued lines (a macro's body) go with it.
    return DIRECTIVE.sub(lambda m: '\n' * m.group(0).count('\n'), text)


def matching(text, start):
    """Index just past the brace that closes the one at start."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == '{':
            depth += 1
        elif text[i] == '}':
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


# A template head with its parameters (nested angle brackets one level deep).
TEMPLATE = re.compile(r'^template\s*<[^<>]*(?:<[^<>]*>[^<>]*)*>\s*')
SPECIFIER = re.compile(r'\b(?:decltype|alignas|__attribute__)\s*\((?:[^()]|\([^()]*\))*\)\s*')
OPERATOR = re.compile(r'\boperator\s*(\(\s*\)|\[\s*\]|""\s*\w+|[^\w\s(]+|\w[\w:<>\s]*?[\w*&>])\s*\(')


def declared_name(head):
    """The name a declaration at namespace scope introduces, or None."""
    head = ' '.join(head.split())
    head = TEMPLATE.sub('', head)
    # decltype(auto), alignas(64) and attributes in parentheses stand where a type or specifier does.
    head = SPECIFIER.sub('T_ ', head)
    if not head or head.startswith('using namespace') or head.startswith('static_assert'):
        return None
    m = re.match(r'using\s+(\w+)\s*=', head)
    if m:
        return m.group(1)
    m = TYPE.search(head)
    if m and '(' not in head:
        return m.group(1)
    # An operator: its symbol is its name (two sources each keeping operator== for one type are as
    # much a clash as two keeping one function).
    m = OPERATOR.search(head)
    if m:
        return 'operator' + ''.join(m.group(1).split())
    paren, equals = head.find('('), head.find('=')
    cut = equals if equals >= 0 and (paren < 0 or equals < paren) else paren
    if cut < 0:
        cut = len(head)
    m = IDENT_BEFORE.search(head[:cut])
    if not m or m.group(1).startswith('operator'):
        return None
    # A name standing alone before its parentheses is a macro's use (Q_LOGGING_CATEGORY(...)),
    # not a declaration, which names a type first; an upper-case name after a type is a helper
    # like any other.
    if paren >= 0 and cut == paren and head[:m.start(1)].strip() == '':
        return None
    return m.group(1)


class Scope:
    """What the namespace scopes of a source declare: the names it keeps to itself (everything in
    an anonymous namespace, and what is declared static in any namespace, the global one
    included) and the namespaces it opens with using-directives."""

    def __init__(self):
        self.names = set()
        self.opened = set()


# What may stand before a declaration without being part of it: an attribute ([[maybe_unused]],
# __attribute__((unused))), a macro's use with its arguments (Q_LOGGING_CATEGORY(lcA, "a") on the
# line before, which needs no semicolon), or an upper-case macro before a keyword (Q_DECL_UNUSED
# static).
PREFIX = re.compile(r'\[\[(?:[^\]]|\][^\]])*\]\]\s*'
                    r'|__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)\s*'
                    r'|[A-Z][A-Z0-9_]+\s*\((?:[^()]|\([^()]*\))*\)\s*(?=\S)'
                    r'|[A-Z][A-Z0-9_]+\s+(?=static\b|inline\b|constexpr\b|using\b|\[\[|[A-Z][A-Z0-9_]+\b)')
# A namespace's head: its attributes, and its name, nested and inline parts included
# (namespace A::inline B, namespace [[deprecated]] N); no name for an anonymous one.
NAMESPACE = re.compile(r'\b(?:inline\s+)?namespace\s*(?:\[\[(?:[^\]]|\][^\]])*\]\]\s*)*'
                       r'((?:\w+\s*::\s*(?:inline\s+)?)*\w*)\s*$')


def without_prefix(flat):
    """The declaration without the attributes and macro uses before it."""
    while True:
        m = PREFIX.match(flat)
        if not m:
            return flat
        flat = flat[m.end():]


def walk_scope(body, scope, local):
    """Collects the declarations directly in a namespace body (not inside functions or classes);
    local: every name declared here is file-local (an anonymous namespace)."""
    head, i = '', 0

    def declared(head):
        flat = without_prefix(TEMPLATE.sub('', ' '.join(head.split())))
        m = re.match(r'using\s+namespace\s+([\w:]+)$', flat)
        if m:
            scope.opened.add(m.group(1))
            return
        if local or re.match(r'static\b(?!_assert)', flat) or re.match(r'(?:inline|constexpr)\s+static\b', flat):
            name = declared_name(flat[len('static'):] if flat.startswith('static') else flat)
            if name:
                scope.names.add(name)

    while i < len(body):
        c = body[i]
        if c == '{':
            m = NAMESPACE.search(head)
            if m:
                end = matching(body, i)
                walk_scope(body[i + 1:end - 1], scope, local or not m.group(1))
                head, i = '', end
                continue
            if re.match(r'\s*extern\s*""\s*$', head):
                # extern "C" { ... }: its declarations stand in the enclosing scope.
                end = matching(body, i)
                walk_scope(body[i + 1:end - 1], scope, local)
                head, i = '', end
                continue
            declared(head)
            end = matching(body, i)
            # A struct, enum or braced initializer ends in ';'; a function body does not.
            head, i = '', end
            continue
        if c == ';':
            declared(head)
            head = ''
        elif c == '(':
            # Keep parentheses whole so a default argument's braces do not end the declaration.
            depth, j = 0, i
            while j < len(body):
                depth += body[j] == '('
                depth -= body[j] == ')'
                j += 1
                if depth == 0:
                    break
            head += body[i:j]
            i = j
            continue
        else:
            head += c
        i += 1


def scope_of(text):
    """The file-local names and opened namespaces of a source's stripped text."""
    scope = Scope()
    walk_scope(text, scope, False)
    return scope


DEFINED = re.compile(r'^\s*#\s*define\s+(\w+)', re.M)
UNDEFINED = re.compile(r'^\s*#\s*undef\s+(\w+)', re.M)
PRAGMA = re.compile(r'^\s*#\s*pragma\s+GCC\b', re.M)
SPECIALIZED = re.compile(r'\bQ_DECLARE_METATYPE\s*\(([^)]*)\)|\btemplate\s*<\s*>\s*(?:struct|class)?\s*([\w:]+\s*<[^;{]*>)')
USED = re.compile(r'(?<![\w.>:])(?<!->)([A-Za-z_]\w*)')


class Source:
    def __init__(self, path):
        self.path = path
        raw = pathlib.Path(path).read_text(errors='replace')
        text = stripped(raw)
        scope = scope_of(text)
        self.names = scope.names
        # Specializations of a template (the metatype of a type, for one) may be declared once.
        self.names |= {' '.join(''.join(m).split()) for m in SPECIALIZED.findall(text)}
        # Names used unqualified: a batch-mate's file-local name of that spelling would hide the
        # declaration this source means from inside its own anonymous namespace.
        self.used = set(USED.findall(text)) - self.names
        self.opened = tuple(sorted(scope.opened))
        self.alone = bool(PRAGMA.search(raw)) or bool(set(DEFINED.findall(raw)) - set(UNDEFINED.findall(raw)))

    def conflict(self, other):
        """Why the two may not share a batch, or None."""
        shared = self.names & other.names
        if shared:
            return 'both keep ' + ', '.join(f'"{n}"' for n in sorted(shared))
        hidden = (self.names & other.used) | (other.names & self.used)
        if hidden:
            return 'one keeps what the other uses: ' + ', '.join(f'"{n}"' for n in sorted(hidden))
        if self.opened != other.opened:
            return 'they open different namespaces at file scope'
        return None


def group(size, target, paths):
    sources = [Source(path) for path in paths]
    for source in sources:
        if source.alone:
            print(f'alone\t{source.path}')
    sources = [s for s in sources if not s.alone]
    # The sources that may share a batch with fewest others are placed first (a greedy colouring
    # of the graph of conflicts), each into the first batch with room that it may join.
    degree = {s.path: sum(s.conflict(o) is not None for o in sources if o is not s) for s in sources}
    batches, placed = [], {}
    for source in sorted(sources, key=lambda s: -degree[s.path]):
        for number, members in enumerate(batches):
            if len(members) < size and all(source.conflict(m) is None for m in members):
                members.append(source)
                break
        else:
            number = len(batches)
            batches.append([source])
        placed[source.path] = number
    for source in sources:
        print(f'{target}_{placed[source.path]}\t{source.path}')
    return 0


def check(folder):
    batches = sorted(pathlib.Path(folder).glob('**/Unity/unity_*_cxx.cxx'))
    ninja = pathlib.Path(folder) / 'build.ninja'
    if ninja.exists():
        # Only the batches the build compiles now (an earlier configuration may have left others).
        compiled = set(re.findall(r'(\S+/Unity/unity_\S+_cxx\.cxx)', ninja.read_text(errors='replace')))
        batches = [b for b in batches if str(b.resolve()) in compiled or str(b) in compiled]
    problems, cache = [], {}
    for batch in batches:
        members = []
        for path in INCLUDE.findall(batch.read_text()):
            source = cache.get(path) or Source(path)
            cache[path] = source
            if source.alone:
                problems.append(f'{batch.name}: {path} must compile alone')
            for other in members:
                why = source.conflict(other)
                if why:
                    problems.append(f'{batch.name}: {other.path} and {path} may not share a batch: {why}')
            members.append(source)
    for problem in problems:
        print(problem)
    if problems:
        print('Configure the build folder again to regroup its unity batches.')
    print(f'{len(batches)} batches, {len(cache)} sources, {len(problems)} problems')
    return 1 if problems else 0


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == 'group':
        return group(int(sys.argv[2]), sys.argv[3], sys.argv[4:])
    if len(sys.argv) == 3 and sys.argv[1] == 'check':
        return check(sys.argv[2])
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""The unity batch check against pairs of sources that may not share a translation unit: for each
pair it writes the two sources and a batch holding both into a folder laid out like a build
folder, runs `unity_batches.py check` on it, and expects a failure that names both sources. A pair
that may share a batch must pass.

    check_unity_batches.py UNITY_BATCHES_PY"""
import pathlib
import subprocess
import sys
import tempfile

# (what the pair shows, first source, second source, whether they may share a batch)
PAIRS = [
    ('upper-case helpers of one name with different parameters: in one batch fd(7.9) calls the '
     'first one\'s MIX(double, int = 3), an exact match, and gives 5 instead of 7',
     'namespace {\nint MIX(double value, int weight = 3)\n{\n    return int(value + weight) / 2;\n}\n} // namespace\n\n'
     'int fi(double value)\n{\n    return MIX(value, 1);\n}\n',
     'namespace {\nint MIX(int value)\n{\n    return value;\n}\n} // namespace\n\n'
     'int fd(double value)\n{\n    return MIX(value);\n}\n',
     False),
    ('operators of one symbol kept by both',
     '#include "Cell.h"\n\nnamespace {\nbool operator<(const Cell &a, const Cell &b)\n{\n    return a.x < b.x;\n}\n}\n',
     '#include "Cell.h"\n\nnamespace {\nbool operator < (const Cell &a, const Cell &b)\n{\n    return a.y < b.y;\n}\n}\n',
     False),
    ('static helpers inside a named namespace',
     'namespace Blend {\n\nstatic int mix(int a, int b)\n{\n    return a + b;\n}\n\n}\n',
     'namespace Blend {\nnamespace Detail {\n    static double mix(double a)\n    {\n        return a;\n    }\n}\n}\n',
     False),
    ('an indented using-directive at namespace scope',
     'namespace Timing {\n    using namespace std::chrono_literals;\n    auto later() { return 5s; }\n}\n',
     'namespace Timing {\nint soon()\n{\n    return 1;\n}\n}\n',
     False),
    ('static helpers with an attribute before them',
     '[[maybe_unused]] static int MIX(double value, int weight = 3)\n{\n    return int(value + weight) / 2;\n}\n',
     '[[maybe_unused]] static int MIX(int value)\n{\n    return value;\n}\n',
     False),
    ('static helpers after a macro that marks them unused',
     'Q_DECL_UNUSED static int mix(int a)\n{\n    return a;\n}\n',
     '__attribute__((unused)) static int mix(double a)\n{\n    return int(a);\n}\n',
     False),
    ('static helpers right after a macro used without a semicolon',
     'Q_LOGGING_CATEGORY(lcA, "a")\nstatic int mix(int a)\n{\n    return a;\n}\n',
     'Q_LOGGING_CATEGORY(lcB, "b")\nstatic int mix(double a)\n{\n    return int(a);\n}\n',
     False),
    ('a using-directive right after a macro used without a semicolon',
     'Q_LOGGING_CATEGORY(lcA, "a")\nusing namespace std::chrono_literals;\nauto later() { return 5s; }\n',
     'int soon()\n{\n    return 1;\n}\n',
     False),
    ('static helpers in a nested inline namespace',
     'namespace Blend::inline V2 {\nstatic int mix(int a)\n{\n    return a;\n}\n}\n',
     'namespace Blend::inline V2 {\nstatic int mix(double a)\n{\n    return int(a);\n}\n}\n',
     False),
    ('static helpers in a namespace with an attribute',
     'namespace [[deprecated]] Blend {\nstatic int mix(int a)\n{\n    return a;\n}\n}\n',
     'namespace [[deprecated]] Blend {\nstatic int mix(double a)\n{\n    return int(a);\n}\n}\n',
     False),
    ('an upper-case type before a helper is not a macro',
     'namespace {\nUINT first()\n{\n    return 1;\n}\n}\n',
     'namespace {\nUINT second()\n{\n    return 2;\n}\n}\nint runFirst()\n{\n    return first();\n}\n',
     False),
    ('a macro used at file scope is not a helper; a using-directive inside a function stays there',
     'Q_LOGGING_CATEGORY(lcOne, "one")\n\nnamespace {\nint first() { return 1; }\n}\n'
     'int runFirst()\n{\n    using namespace std::chrono_literals;\n    return first();\n}\n',
     'Q_LOGGING_CATEGORY(lcTwo, "two")\n\nnamespace {\nint second() { return 2; }\n}\n',
     True),
]


def main():
    script = sys.argv[1]
    failures = []
    for what, first, second, may_share in PAIRS:
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            sources = [root / 'One.cpp', root / 'Two.cpp']
            for path, text in zip(sources, (first, second)):
                path.write_text(text)
            unity = root / 'build' / 'Unity'
            unity.mkdir(parents=True)
            (unity / 'unity_0_cxx.cxx').write_text(''.join(f'#include "{path}"\n' for path in sources))
            run = subprocess.run([sys.executable, script, 'check', str(root / 'build')], capture_output=True,
                                 text=True)
            named = all(str(path) in run.stdout for path in sources)
            if may_share and run.returncode != 0:
                failures.append(f'{what}: refused\n{run.stdout}{run.stderr}')
            elif not may_share and (run.returncode != 1 or not named):
                failures.append(f'{what}: not refused naming both sources (exit {run.returncode})\n'
                                f'{run.stdout}{run.stderr}')
    for failure in failures:
        print(failure)
    print(f'{len(PAIRS)} pairs, {len(failures)} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

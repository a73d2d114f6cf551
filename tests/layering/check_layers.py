#!/usr/bin/env python3
"""Fails on any #include "..." in src/ that points up the folder order below, naming file and line.

Folders are listed bottom first; a file may include headers of its own folder and of folders
listed before it. Since the order is a list, no include can close a cycle between folders.
Every folder of src/ with sources must be listed, so a new folder gets its place on purpose."""
import os
import re
import sys

ORDER = [
    'raster',
    'document',
    'filters/pixels',
    'render',
    'filters',
    'tools',
    'io',
    'project',
    'canvas',
    'session',
    'app',
    'panels',
    'commands',
    # Widgets sit above every headless folder; the small shared ones first.
    'widgets',
    'document/widgets',
    # Colour swatches, picker and brush bar: used by the canvas, panels and sheets above.
    'tools/widgets',
    # The filter sheet and its controls: painted sliders, curves and gradient editors.
    'filters/widgets',
    'canvas/widgets',
    'panels/widgets',
    'io/widgets',
    'project/widgets',
    'commands/widgets',
    'app/widgets',
]

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'src')
    src = os.path.normpath(src)
    rank = {folder: i for i, folder in enumerate(ORDER)}
    problems = []
    for dirpath, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src)
            folder = os.path.dirname(rel)
            if folder == '':
                continue  # the program's entry point and the precompiled headers stand above every folder
            if folder not in rank:
                problems.append(f'src/{rel}: folder "{folder}" has no place in the layer order')
                continue
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = os.path.dirname(match.group(1))
                    if target == folder:
                        continue
                    if target not in rank:
                        problems.append(f'src/{rel}:{number}: includes "{match.group(1)}" from no known folder')
                    elif rank[target] > rank[folder]:
                        problems.append(f'src/{rel}:{number}: {folder} includes "{match.group(1)}", '
                                        f'which lies above it ({target})')
    for problem in problems:
        print(problem)
    print(f'{len(problems)} include(s) against the folder order')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

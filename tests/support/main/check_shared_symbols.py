#!/usr/bin/env python3
"""Fails when two test sources linked into one executable define the same outside-visible name.

The test classes of a folder share one executable (TestMain.cpp). A helper class or function that a
test source defines outside an anonymous namespace is visible to the other sources there: two of
the same name are one definition to the linker, which keeps either one silently when both are
inline (a helper class's member functions, its virtual table). Arguments: the test objects of one
executable. Each symbol that a test source defines (its line information names that source) must
be defined by no other object of the list."""
import os
import pickle
import subprocess
import sys

GLOBAL_DEFINED = set("TDBRVWu")
# Instantiations of the standard library's and Qt's templates (kept out of line where the tests are
# built for debugging) are one definition by nature, whichever test source made them.
LIBRARY_TEMPLATES = ("std::", "__gnu_cxx::", "QMetaTypeId<", "QtPrivate::", "QtMetaContainerPrivate::")


def symbols(path):
    """(name, source file, line) of each outside-visible symbol the object defines."""
    out = subprocess.run(["nm", "-l", "--defined-only", path], check=True, capture_output=True,
                         text=True).stdout
    found = []
    for line in out.splitlines():
        location = ""
        if "\t" in line:
            line, location = line.split("\t", 1)
        parts = line.split()
        if len(parts) < 3 or parts[1] not in GLOBAL_DEFINED:
            continue
        file, _, number = location.rpartition(":")
        found.append((parts[2], file, number))
    return found


def symbols_of_all(objects):
    """symbols() of each object, read again only for objects changed since the last check: the
    answers are kept beside the objects, keyed by each object's size and modification time."""
    if not objects:
        return {}
    cache_path = os.path.join(os.path.commonpath([os.path.dirname(p) for p in objects]),
                              '.shared-symbols.pickle')
    try:
        with open(cache_path, 'rb') as file:
            cache = pickle.load(file)
    except Exception:  # noqa: BLE001 - no cache, or one of another version: read everything
        cache = {}
    found, fresh = {}, {}
    for path in objects:
        status = os.stat(path)
        key = (status.st_size, status.st_mtime_ns)
        entry = cache.get(path)
        found[path] = entry[1] if entry and entry[0] == key else symbols(path)
        fresh[path] = (key, found[path])
    if fresh != cache:
        temporary = '%s.%d' % (cache_path, os.getpid())
        with open(temporary, 'wb') as file:
            pickle.dump(fresh, file)
        os.replace(temporary, cache_path)
    return found


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    lines = out.splitlines()
    return lines if len(lines) == len(names) else names


def main(objects):
    defined_by = {}
    located = []
    for path, defined in symbols_of_all(objects).items():
        for name, file, number in defined:
            defined_by.setdefault(name, set()).add(path)
            base = os.path.basename(file)
            if base.startswith("tst_") and base.endswith(".cpp"):
                located.append((name, path, f"{base}:{number}"))
    clashes = [(name, where, sorted(os.path.basename(p) for p in defined_by[name] if p != path))
               for name, path, where in located if len(defined_by[name]) > 1]
    readable = demangle([name for name, _, _ in clashes])
    reported = set()
    failed = False
    for (name, where, others), text in zip(clashes, readable):
        if text.startswith(LIBRARY_TEMPLATES):
            continue
        failed = True
        message = (f"{where}: {text} is also defined in {', '.join(others)}; "
                   "put it in an anonymous namespace or give it a name of its own")
        if message not in reported:
            reported.add(message)
            print(message)
    return 1 if failed else 0


if __name__ == "__main__":
    # CTest passes each object library's objects as one ;-separated argument.
    sys.exit(main([path for argument in sys.argv[1:] for path in argument.split(";") if path]))

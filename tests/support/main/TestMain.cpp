// The main of an executable that holds the test classes of one tests/ folder (TestRegistry.h).
//
//   tests_document tst_LayerMask [Qt Test options]
//
// runs the class of tst_LayerMask.cpp alone, with Qt Test's options as its own main would take
// them. The name is also put in VELLANOR_TEST_CLASS, so that a test which starts its own
// executable again (QCoreApplication::applicationFilePath()) with Qt Test options only gets the
// same class. Without a known class name it lists the classes it holds and fails.
#include "TestRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr const char *classVariable = "VELLANOR_TEST_CLASS";

std::map<std::string, TestRegistry::Main> &registry()
{
    static std::map<std::string, TestRegistry::Main> classes;
    return classes;
}

} // namespace

bool TestRegistry::add(const char *sourceFile, Main main)
{
    std::string name = sourceFile;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    if (!registry().emplace(name, main).second) {
        std::fprintf(stderr, "Two test classes of sources named %s in one executable\n", name.c_str());
        std::abort();
    }
    return true;
}

int main(int argc, char **argv)
{
    const auto &classes = registry();
    std::string name;
    if (argc > 1 && classes.count(argv[1])) {
        name = argv[1];
        // The class name is the executable's own argument; Qt Test sees the rest.
        for (int i = 1; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        argv[--argc] = nullptr;
    } else if (const char *inherited = std::getenv(classVariable); inherited && classes.count(inherited)) {
        name = inherited;
    } else {
        std::fprintf(stderr, "Usage: %s <test class> [Qt Test options]\nTest classes:\n",
                     argc > 0 ? argv[0] : "tests");
        for (const auto &entry : classes)
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }
    setenv(classVariable, name.c_str(), 1);
    return classes.at(name)(argc, argv);
}

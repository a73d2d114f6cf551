// The main of an executable that holds the test classes of one tests/ folder (TestRegistry.h).
//
//   tests_document tst_LayerMask [Qt Test options]
//
// runs the class of tst_LayerMask.cpp alone, with Qt Test's options as its own main would take
// them. The name is also put in VELLANOR_TEST_CLASS, so that a test which starts its own
// executable again (QCoreApplication::applicationFilePath()) with Qt Test options only gets the
// same class. Without a known class name it lists the classes it holds and fails.
//
// A run touches nothing of the real user's: HOME, the XDG folders and TMPDIR point into a fresh
// folder, removed when the class ends however it ends (the class runs in a child process), and Qt
// draws offscreen. A run started from within a run shares its folder.
#include "TestRegistry.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

constexpr const char *classVariable = "VELLANOR_TEST_CLASS";
constexpr const char *rootVariable = "VELLANOR_TEST_ROOT";
pid_t running = 0;

std::map<std::string, TestRegistry::Main> &registry()
{
    static std::map<std::string, TestRegistry::Main> classes;
    return classes;
}

// Makes the fresh folder and points the environment into it; false (with a message) if it cannot.
bool isolate(std::string &root)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vellanor-test.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("vellanor tests: no folder of their own");
        return false;
    }
    root = pattern;
    const std::pair<const char *, const char *> folders[] = {
        {"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "runtime"}, {"TMPDIR", "tmp"}};
    for (const auto &[variable, folder] : folders) {
        const std::string path = root + "/" + folder;
        if (mkdir(path.c_str(), 0700) != 0) {
            std::perror("vellanor tests: no folder of their own");
            return false;
        }
        setenv(variable, path.c_str(), 1);
    }
    setenv(rootVariable, root.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}

// Runs the class in a child process and removes the folder once it has ended; ends as it did.
int runIsolated(TestRegistry::Main main, int argc, char **argv)
{
    std::string root;
    std::error_code ignored;
    if (!isolate(root)) {
        if (!root.empty())
            std::filesystem::remove_all(root, ignored);
        return 1;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // A run that outlives this process (killed at its time limit) ends with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == 1)
            _exit(1);
        std::exit(main(argc, argv));
    }
    int status = 0;
    if (child < 0) {
        std::perror("vellanor tests: fork");
    } else {
        // This process outlasts the run to clean up: Ctrl+C reaches the run too, a request to end
        // is passed on to it.
        running = child;
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGTERM, [](int) { kill(running, SIGTERM); });
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::filesystem::remove_all(root, ignored);
    if (child < 0)
        return 1;
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        std::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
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
    if (std::getenv(rootVariable))
        return classes.at(name)(argc, argv);
    return runIsolated(classes.at(name), argc, argv);
}

// Lets the Qt Test classes of one tests/ folder share one executable. Every test source of such an
// executable is compiled with this header included first: its QTEST_MAIN, QTEST_GUILESS_MAIN or
// QTEST_APPLESS_MAIN then registers the class under its source's name (tst_LayerMask for
// tst_LayerMask.cpp, the name of its CTest entry) instead of defining main(), and the shared main
// (TestMain.cpp) runs the one class named on the command line, in a process of its own.
#pragma once

#include <QtTest/qtest.h>

namespace TestRegistry {

using Main = int (*)(int argc, char **argv);

// Registers a class's main under the name of its source file (__FILE__ without folder and
// extension); returns true so that it can initialise a static.
bool add(const char *sourceFile, Main main);

} // namespace TestRegistry

// The same steps as Qt's own main for a test class (application object, initMain, source path),
// in a function of its own that the shared main calls.
#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                          \
    static int registeredTestMain_##TestObject(int argc, char *argv[])                              \
    {                                                                                               \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                          \
        __VA_ARGS__                                                                                 \
        TestObject tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                  \
        return QTest::qExec(&tc, argc, argv);                                                       \
    }                                                                                               \
    [[maybe_unused]] static const bool registeredTest_##TestObject =                                \
        TestRegistry::add(__FILE__, registeredTestMain_##TestObject);

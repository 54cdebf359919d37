#pragma once

// The entry point of one test class. The test programs of a folder are linked into one executable
// (bin/tavro_tests_<folder>); each test file registers its class under the file's name and CTest runs
// `tavro_tests_<folder> <file name> [QtTest arguments]`. The three macros build the application object as
// QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN do.

#include <QtTest>

namespace tavro::test {
using TestEntry = int (*)(int argc, char* argv[]);
// Records `entry` under the name of `sourceFile` without its folders and extension.
bool registerTest(const char* sourceFile, TestEntry entry);
}

// The entry's names carry a number unique in the translation unit: a folder's tests share unity batches, and
// a class may be named with its namespace.
#define TAVRO_TEST_CAT_(a, b) a##b
#define TAVRO_TEST_ENTRY_AT_(id, TestObject, ...)                                                             \
    namespace {                                                                                                \
    int TAVRO_TEST_CAT_(tavroTestEntry_, id)(int argc, char* argv[])                                           \
    {                                                                                                          \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                     \
        __VA_ARGS__                                                                                            \
        TestObject tc;                                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                                  \
    }                                                                                                          \
    [[maybe_unused]] const bool TAVRO_TEST_CAT_(tavroTestRegistered_, id) =                                    \
        ::tavro::test::registerTest(__FILE__, &TAVRO_TEST_CAT_(tavroTestEntry_, id));                          \
    }
#define TAVRO_TEST_ENTRY_(TestObject, ...) TAVRO_TEST_ENTRY_AT_(__COUNTER__, TestObject, __VA_ARGS__)

#define TAVRO_TEST_MAIN(TestObject) TAVRO_TEST_ENTRY_(TestObject, QTEST_MAIN_SETUP())
#define TAVRO_TEST_GUILESS_MAIN(TestObject) TAVRO_TEST_ENTRY_(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
#define TAVRO_TEST_APPLESS_MAIN(TestObject) TAVRO_TEST_ENTRY_(TestObject)

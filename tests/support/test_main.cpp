#include "test_main.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace tavro::test {
namespace {
std::map<std::string, TestEntry>& registry()
{
    static std::map<std::string, TestEntry> entries;
    return entries;
}
}

bool registerTest(const char* sourceFile, TestEntry entry)
{
    std::string name(sourceFile);
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    if (!registry().emplace(name, entry).second) {
        std::fprintf(stderr, "two test classes are registered under %s\n", name.c_str());
        std::abort();
    }
    return true;
}
}

// argv[1] names the test; it runs with the rest of the arguments, under its own name as the program's name
// (QtTest's output and the application's name read as when each test was a program of its own).
int main(int argc, char* argv[])
{
    const auto& entries = tavro::test::registry();
    const auto found = argc > 1 ? entries.find(argv[1]) : entries.end();
    if (found == entries.end()) {
        std::fprintf(stderr, "usage: %s TEST [QtTest arguments]\ntests in this program:\n", argv[0]);
        for (const auto& [name, entry] : entries)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    return found->second(argc - 1, argv + 1);
}

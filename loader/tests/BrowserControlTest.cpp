/*
 * Tests how the browser control is chosen and swapped on disk for each major version of the shell
 * library. BrowserControlFor maps a major version to a pair of support file names, or to none for
 * 4 and -1. SelectBrowserControl then moves the current pv.ocx onto the first name and the second
 * name's file onto pv.ocx, and reports whether it did. Each swap case writes files into a
 * temporary support folder, runs the swap, and compares the folder's contents and the result with
 * its table.
 */
#include "BrowserControl.h"

#include "LoaderTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace lumo {
namespace {

struct NamesCase {
    long major;
    std::optional<BrowserControlNames> names;
};

TEST(SelectBrowserControl, NamesByMajorVersion)
{
    const BrowserControlNames old{"\\support\\pv4.ocx", "\\support\\pvn.ocx"};
    const BrowserControlNames three{"\\support\\pv4.ocx", "\\support\\pv3.ocx"};
    const BrowserControlNames newer{"\\support\\pv3.ocx", "\\support\\pv4.ocx"};
    const NamesCase cases[] = {
        {0, old}, {1, old}, {2, old}, {3, three}, {4, std::nullopt}, {5, newer}, {6, newer}, {11, newer},
        {-1, std::nullopt},
    };
    for (const NamesCase& c : cases)
        EXPECT_EQ(BrowserControlFor(c.major), c.names) << "major " << c.major;
}

using Files = std::map<std::string, std::string>; // support/<name> -> content

// Absent files are left out of the map, so a deleted file shows up as a missing key.
Files SupportFiles(const std::string& folder)
{
    Files files;
    for (const char* name : {"pv.ocx", "pv3.ocx", "pv4.ocx", "pvn.ocx"}) {
        std::string path = folder + "/support/" + name;
        if (test::Exists(path))
            files[name] = test::ReadFile(path);
    }
    return files;
}

struct SwapCase {
    const char* name;
    std::optional<long> major;
    Files before;
    Files after;
    bool swapped;
};

class BrowserSwap : public ::testing::TestWithParam<SwapCase> {};

TEST_P(BrowserSwap, OnDisk)
{
    const SwapCase& c = GetParam();
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString();
    for (const auto& [name, content] : c.before)
        test::WriteFile(folder + "/support/" + name, content);
    EXPECT_EQ(SelectBrowserControl(folder, c.major), c.swapped);
    EXPECT_EQ(SupportFiles(folder), c.after);
}

// Each file has its own contents, so every expectation shows which file ended up where.
const Files All{{"pv.ocx", "current"}, {"pv3.ocx", "three"}, {"pv4.ocx", "four"}, {"pvn.ocx", "n"}};

// Without pv.ocx the table expects the first name's file to be gone, the candidate kept and no
// swap; the generator names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Table, BrowserSwap,
    ::testing::Values(
        SwapCase{"six", 6L, {{"pv.ocx", "current"}, {"pv3.ocx", "three"}, {"pv4.ocx", "four"}},
                 {{"pv3.ocx", "current"}, {"pv.ocx", "four"}}, true},
        SwapCase{"six_without_backup", 6L, {{"pv.ocx", "current"}, {"pv4.ocx", "four"}},
                 {{"pv.ocx", "current"}, {"pv4.ocx", "four"}}, false},
        SwapCase{"six_without_candidate", 6L, {{"pv.ocx", "current"}, {"pv3.ocx", "three"}},
                 {{"pv.ocx", "current"}, {"pv3.ocx", "three"}}, false},
        SwapCase{"four_touches_nothing", 4L, All, All, false},
        SwapCase{"three", 3L, All, {{"pv.ocx", "three"}, {"pv4.ocx", "current"}, {"pvn.ocx", "n"}}, true},
        SwapCase{"one", 1L, All, {{"pv.ocx", "n"}, {"pv3.ocx", "three"}, {"pv4.ocx", "current"}}, true},
        SwapCase{"no_current_file", 5L, {{"pv3.ocx", "three"}, {"pv4.ocx", "four"}}, {{"pv4.ocx", "four"}},
                 false},
        SwapCase{"no_shell_library", std::nullopt, All, All, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumo

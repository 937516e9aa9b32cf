// The pace a response must keep, on a clock of its own: the header within one window of its first
// byte, and each window after that bringing LowSpeedLimit bytes per second on average.
#include "TransferPace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace lumo;
using namespace std::chrono_literals;

namespace {

struct Step {
    std::chrono::milliseconds at; // since the first byte
    std::size_t bytes;
    bool headerComplete;
};

TEST(TransferPace, EndsHeadersThatDripAndBodiesThatTrickle)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds window;
        std::int32_t lowSpeedLimit;
        std::vector<Step> steps;
        std::string failure; // at the last step; empty: none at any step
    } cases[] = {
        {"a whole answer at once", 60s, 100, {{0ms, 5000, true}}, ""},
        {"header just in time", 1000ms, 100, {{0ms, 10, false}, {999ms, 200, true}}, ""},
        {"header a window late", 1000ms, 100, {{0ms, 10, false}, {500ms, 10, false}, {1000ms, 10, false}},
         "Response header timed out"},
        {"a byte a second", 2000ms, 100,
         {{0ms, 40, true}, {1000ms, 1, true}, {2000ms, 1, true}}, "Transfer too slow"},
        {"exactly the limit", 1000ms, 100,
         {{0ms, 50, true}, {500ms, 50, true}, {1000ms, 1, true}, {1500ms, 99, true}, {2000ms, 1, true}}, ""},
        {"a window one byte short", 1000ms, 100,
         {{0ms, 50, true}, {500ms, 49, true}, {1000ms, 1, true}}, "Transfer too slow"},
        {"a slow window after fast ones", 1000ms, 100,
         {{0ms, 100000, true}, {1000ms, 10, true}, {1500ms, 10, true}, {2000ms, 10, true}}, "Transfer too slow"},
        {"speed check off, header deadline kept", 1000ms, 0,
         {{0ms, 40, true}, {5000ms, 1, true}, {10000ms, 1, true}}, ""},
        {"speed check off, header late", 1000ms, 0, {{0ms, 1, false}, {1000ms, 1, false}},
         "Response header timed out"},
        {"no window: no check", 0ms, 100, {{0ms, 1, false}, {100s, 1, false}, {200s, 1, true}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferPace pace(c.window, c.lowSpeedLimit);
        const TransferPace::Clock::time_point start{};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const std::optional<std::string> failure = pace.Arrived(start + step.at, step.bytes, step.headerComplete);
            if (i + 1 < c.steps.size() || c.failure.empty()) {
                ASSERT_FALSE(failure) << "step " << i << ": " << *failure;
            } else {
                ASSERT_TRUE(failure);
                EXPECT_EQ(*failure, c.failure);
            }
        }
    }
}

} // namespace

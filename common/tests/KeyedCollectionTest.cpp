/*
 * Checks that keys compare case-insensitively but keep their spelling, and that At counts from one
 * in insertion order, so At(2) finds alpha's 1. Lookups of missing keys, duplicate adds and bad
 * positions throw LumoError numbers, while Find returns null instead.
 */
#include "KeyedCollection.h"

#include <gtest/gtest.h>

using namespace lumo;

TEST(KeyedCollection, CaseInsensitiveKeysInInsertionOrder)
{
    KeyedCollection<int> c;
    c.Add("Beta", 2);
    c.Add("alpha", 1);
    c.Add("Gamma", 3);
    EXPECT_EQ(c.Item("BETA"), 2);
    EXPECT_TRUE(c.Contains("ALPHA"));
    EXPECT_EQ(c.At(2), 1);
    c.Remove("beta");
    EXPECT_EQ(c.Count(), 2u);
    EXPECT_EQ(c.At(1), 1);
    EXPECT_EQ(c.Item("gamma"), 3);
    std::vector<std::string> keys;
    for (auto& e : c)
        keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "Gamma"}));
}

TEST(KeyedCollection, Errors)
{
    KeyedCollection<int> c;
    c.Add("k", 1);
    // Returns the LumoError number thrown by f, or 0 if it returned normally.
    auto number = [](auto f) {
        try {
            f();
        } catch (const LumoError& e) {
            return e.Number();
        }
        return 0;
    };
    EXPECT_EQ(number([&] { c.Add("K", 2); }), 457);
    EXPECT_EQ(number([&] { c.Item("x"); }), 5);
    EXPECT_EQ(number([&] { c.Remove("x"); }), 5);
    EXPECT_EQ(number([&] { c.At(0); }), 9);
    EXPECT_EQ(number([&] { c.At(2); }), 9);
    EXPECT_EQ(c.Find("x"), nullptr);
    EXPECT_EQ(*c.Find("K"), 1);
}

/*
 * Tests for Variant: how the empty, empty-text, array, byte and null kinds are told apart, the
 * text forms and their failures, numbers parsed from text, flat indexing of two-dimensional
 * arrays, and shared object references.
 */
#include "LumoError.h"
#include "Variant.h"

#include <gtest/gtest.h>

using namespace lumo;

TEST(Variant, KindsAreToldApart)
{
    EXPECT_TRUE(Variant().IsEmpty());
    EXPECT_FALSE(Variant("").IsEmpty());
    EXPECT_FALSE(Variant(VariantArray()).IsEmpty());
    EXPECT_NE(Variant(), Variant(""));
    EXPECT_NE(Variant(""), Variant(VariantArray()));
    EXPECT_NE(Variant(Bytes{}), Variant(""));
    EXPECT_EQ(Variant(NullValue{}).Type(), VarType::Null);
}

TEST(Variant, TextForms)
{
    struct Case {
        Variant value;
        std::string text;
    } cases[] = {
        {Variant(), ""},
        {Variant("abc"), "abc"},
        {Variant(1), "1"},
        {Variant(-42), "-42"},
        {Variant(1.5), "1.5"},
        {Variant(0.1), "0.1"},
        {Variant(1e20), "1E+20"},
        {Variant(true), "True"},
        {Variant(false), "False"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.ToText(), c.text);
    // Null and arrays have no text form, so ToText throws for them.
    EXPECT_THROW(Variant(NullValue{}).ToText(), LumoError);
    EXPECT_THROW(Variant(VariantArray()).ToText(), LumoError);
}

TEST(Variant, NumbersFromText)
{
    EXPECT_EQ(Variant(" 12 ").ToNumber(), 12);
    EXPECT_EQ(Variant("-3.5").ToNumber(), -3.5);
    // True converts to the number -1.
    EXPECT_EQ(Variant(true).ToNumber(), -1);
    try {
        Variant("12a").ToNumber();
        FAIL();
    } catch (const LumoError& e) {
        // Text that does not parse as a number throws error number 13.
        EXPECT_EQ(e.Number(), 13);
    }
}

TEST(Variant, TwoDimensionalArraysKeepColumnsTogether)
{
    VariantArray table(3, 2);
    table.At(0, 1) = "name";
    table.At(2, 1) = "domain";
    EXPECT_EQ(table.Extent(0), 3u);
    EXPECT_EQ(table.Extent(1), 2u);
    // The first subscript varies fastest: At(0, 1) is flat index 0 + 1 * 3 = 3, and At(2, 1) is 2
    // + 3 = 5.
    EXPECT_EQ(table.At(3).Text(), "name");
    EXPECT_EQ(table.At(5).Text(), "domain");
    // First subscripts run from 0 to 2 only, and flat index 6 is one past the last of the 3 * 2
    // elements.
    EXPECT_THROW(table.At(3, 0), LumoError);
    EXPECT_THROW(table.At(6), LumoError);
}

TEST(Variant, ObjectsAreSharedReferences)
{
    auto object = std::make_shared<VariantObject>();
    Variant a(object);
    Variant b = a;
    EXPECT_EQ(a.Object().get(), b.Object().get());
    // The three owners are the local pointer, a and b.
    EXPECT_EQ(object.use_count(), 3);
    EXPECT_THROW(a.Text(), LumoError);
}

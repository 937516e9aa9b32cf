/*
 * VariantArray stores its elements flat, with a vector of extents: one for a list, two for a
 * table. Every access is checked and throws SubscriptOutOfRange when out of range. Variant keeps
 * its value in a std::variant. The typed getters throw TypeMismatch when another kind is held, and
 * they never convert. ToText and ToNumber do the converting for the scalar kinds.
 */
#include "Variant.h"

#include "LumoError.h"
#include "TextSupport.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace lumo {

VariantArray::VariantArray(std::vector<Variant> elements)
    : m_extents{elements.size()}, m_elements(std::move(elements))
{
}

// The array holds rows * columns default-constructed elements.
VariantArray::VariantArray(std::size_t rows, std::size_t columns)
    : m_extents{rows, columns}, m_elements(rows * columns)
{
}

std::size_t VariantArray::Extent(std::size_t dimension) const
{
    // Dimensions are counted from 0.
    if (dimension >= m_extents.size())
        throw LumoError::SubscriptOutOfRange();
    return m_extents[dimension];
}

Variant& VariantArray::At(std::size_t index)
{
    if (index >= m_elements.size())
        throw LumoError::SubscriptOutOfRange();
    return m_elements[index];
}

const Variant& VariantArray::At(std::size_t index) const
{
    // The const overload reuses the checked non-const one and only reads through it.
    return const_cast<VariantArray*>(this)->At(index);
}

Variant& VariantArray::At(std::size_t row, std::size_t column)
{
    // A one-dimensional array refuses two indexes.
    if (m_extents.size() != 2 || row >= m_extents[0] || column >= m_extents[1])
        throw LumoError::SubscriptOutOfRange();
    // Storage is column-major: in a 3 x 2 array, (1, 1) lies at 1 + 1 * 3 = 4.
    return m_elements[row + column * m_extents[0]];
}

const Variant& VariantArray::At(std::size_t row, std::size_t column) const
{
    return const_cast<VariantArray*>(this)->At(row, column);
}

bool VariantArray::operator==(const VariantArray& other) const
{
    // The shapes must match too: extents {6} and {2, 3} differ even with equal elements.
    return m_extents == other.m_extents && m_elements == other.m_elements;
}

namespace {
// get_if gives null for any other alternative, so an Integer() call on a held double throws
// instead of converting.
template <typename T, typename V> const T& held(const V& value)
{
    if (const T* p = std::get_if<T>(&value))
        return *p;
    throw LumoError::TypeMismatch();
}
} // namespace

const std::string& Variant::Text() const { return held<std::string>(m_value); }
std::int64_t Variant::Integer() const { return held<std::int64_t>(m_value); }
double Variant::Double() const { return held<double>(m_value); }
bool Variant::Boolean() const { return held<bool>(m_value); }
DateValue Variant::Date() const { return held<DateValue>(m_value); }
const Bytes& Variant::ByteData() const { return held<Bytes>(m_value); }
const VariantArray& Variant::Array() const { return held<VariantArray>(m_value); }
// Casting away const is allowed here because this overload runs on a non-const Variant.
VariantArray& Variant::Array() { return const_cast<VariantArray&>(held<VariantArray>(m_value)); }
const ObjectRef& Variant::Object() const { return held<ObjectRef>(m_value); }

bool Variant::HasTextForm() const
{
    // This lists the same kinds that ToText converts without throwing.
    switch (Type()) {
    case VarType::Empty:
    case VarType::Integer:
    case VarType::Double:
    case VarType::Boolean:
    case VarType::Date:
    case VarType::Text:
        return true;
    default:
        return false;
    }
}

std::string Variant::ToText() const
{
    switch (Type()) {
    case VarType::Empty:
        return {};
    case VarType::Text:
        return Text();
    case VarType::Integer:
        return std::to_string(Integer());
    case VarType::Double: {
        // Up to 15 significant digits, as the automation text form of a double.
        char buffer[32];
        // %.15G drops trailing zeros and switches to exponent form for large magnitudes: 0.1 gives
        // "0.1", and 1e20 gives "1E+20".
        std::snprintf(buffer, sizeof buffer, "%.15G", Double());
        return buffer;
    }
    case VarType::Boolean:
        return Boolean() ? "True" : "False";
    case VarType::Date:
    {
        // The time point's tick count is taken as seconds since the epoch and printed as UTC.
        std::time_t t = Date().time.time_since_epoch().count();
        std::tm parts{};
        gmtime_r(&t, &parts);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
        return buffer;
    }
    default:
        throw LumoError::TypeMismatch();
    }
}

double Variant::ToNumber() const
{
    switch (Type()) {
    case VarType::Empty:
        return 0;
    case VarType::Integer:
        return static_cast<double>(Integer());
    case VarType::Double:
        return Double();
    case VarType::Boolean:
        // True converts to -1, as automation booleans do.
        return Boolean() ? -1 : 0;
    case VarType::Text: {
        // Only spaces are trimmed, so a tab makes the text fail. An empty text throws, unlike
        // Empty, which gives 0.
        const std::string_view text = TrimSpaces(Text());
        if (text.empty())
            throw LumoError::TypeMismatch();
        const char* begin = text.data();
        const char* end = text.data() + text.size();
        // from_chars does not take a leading "+", so it is skipped by hand. The whole rest must
        // parse: "12abc" throws.
        if (*begin == '+')
            ++begin;
        double number = 0;
        auto [ptr, ec] = std::from_chars(begin, end, number);
        if (ec != std::errc() || ptr != end)
            throw LumoError::TypeMismatch();
        return number;
    }
    default:
        throw LumoError::TypeMismatch();
    }
}

// Both the kind and the value must match: integer 1 and double 1.0 are unequal.
bool Variant::operator==(const Variant& other) const { return m_value == other.m_value; }

} // namespace lumo

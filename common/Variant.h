#pragma once
// A value that is empty, null, a text, a number, a date, a truth value, a byte array, an array of
// values or an object reference, and that tells these apart. Texts are byte strings in the system's
// single-byte code page (Windows-1252).
#include "ByteArray.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lumo {

class Variant;

// Base of everything that a Variant can hold by reference (shared, never copied).
class VariantObject {
public:
    virtual ~VariantObject() = default;
};
using ObjectRef = std::shared_ptr<VariantObject>;

// An array of values with lower bound 0 in every dimension. Element (i, j) of a 2-D array lives at
// i + j * rows, so a row count of 2 or 3 keeps each column (an exception pair, a cookie) together.
class VariantArray {
public:
    VariantArray() = default;
    explicit VariantArray(std::vector<Variant> elements);
    VariantArray(std::size_t rows, std::size_t columns);

    std::size_t Dimensions() const { return m_extents.size(); }
    // Number of elements along a dimension (0-based dimension index); UBound is Extent - 1.
    std::size_t Extent(std::size_t dimension) const;
    std::size_t Size() const;

    Variant& At(std::size_t index);
    const Variant& At(std::size_t index) const;
    Variant& At(std::size_t row, std::size_t column);
    const Variant& At(std::size_t row, std::size_t column) const;

    const std::vector<Variant>& Elements() const { return m_elements; }
    std::vector<Variant>& Elements() { return m_elements; }

    bool operator==(const VariantArray& other) const;

private:
    std::vector<std::size_t> m_extents;
    std::vector<Variant> m_elements;
};

struct NullValue {
    bool operator==(const NullValue&) const = default;
};
struct EmptyValue {
    bool operator==(const EmptyValue&) const = default;
};
// A point in time, kept as seconds of the system clock.
struct DateValue {
    std::chrono::sys_seconds time{};
    bool operator==(const DateValue&) const = default;
};

enum class VarType { Empty, Null, Integer, Double, Boolean, Date, Text, ByteArray, Array, Object };

class Variant {
public:
    Variant() = default;
    Variant(const char* text) : m_value(std::string(text)) {}
    Variant(std::string text) : m_value(std::move(text)) {}
    Variant(std::string_view text) : m_value(std::string(text)) {}
    Variant(int number) : m_value(std::int64_t{number}) {}
    Variant(std::int64_t number) : m_value(number) {}
    Variant(double number) : m_value(number) {}
    Variant(bool flag) : m_value(flag) {}
    Variant(DateValue date) : m_value(date) {}
    Variant(NullValue null) : m_value(null) {}
    Variant(Bytes bytes) : m_value(std::move(bytes)) {}
    Variant(VariantArray array) : m_value(std::move(array)) {}
    Variant(ObjectRef object) : m_value(std::move(object)) {}

    VarType Type() const { return static_cast<VarType>(m_value.index()); }
    bool IsEmpty() const { return Type() == VarType::Empty; }
    bool IsNull() const { return Type() == VarType::Null; }
    bool IsText() const { return Type() == VarType::Text; }
    bool IsNumber() const { return Type() == VarType::Integer || Type() == VarType::Double; }
    bool IsArray() const { return Type() == VarType::Array; }
    bool IsBytes() const { return Type() == VarType::ByteArray; }
    bool IsObject() const { return Type() == VarType::Object; }

    // Accessors for the held kind; asking for another kind raises a type mismatch (13).
    const std::string& Text() const;
    std::int64_t Integer() const;
    double Double() const;
    bool Boolean() const;
    DateValue Date() const;
    const Bytes& ByteData() const;
    const VariantArray& Array() const;
    VariantArray& Array();
    const ObjectRef& Object() const;

    // True when the value has a text form: empty, text, number, truth value, date.
    bool HasTextForm() const;
    // The text form ("" for empty, "True"/"False", shortest round number text, ISO date); raises a
    // type mismatch for null, arrays, byte arrays and objects.
    std::string ToText() const;
    // The numeric value of texts, numbers and truth values (true = -1); raises a type mismatch else.
    double ToNumber() const;

    bool operator==(const Variant& other) const;

private:
    std::variant<EmptyValue, NullValue, std::int64_t, double, bool, DateValue, std::string, Bytes,
                 VariantArray, ObjectRef>
        m_value;
};

// Defined once Variant is complete: Clang instantiates the vector's constexpr size() at the
// point of use, where an incomplete element type is an error.
inline std::size_t VariantArray::Size() const { return m_elements.size(); }

} // namespace lumo

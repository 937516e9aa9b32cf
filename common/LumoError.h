// A classic guard, not #pragma once: both installed libraries ship a copy of this header, and a host
// that includes both copies must see one definition.
#ifndef LUMO_LUMOERROR_H
#define LUMO_LUMOERROR_H
// The one error type that the libraries raise to their callers: a number and a description, as the
// automation errors of the original components carried them.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumo {

class LumoError : public std::runtime_error {
public:
    LumoError(std::int32_t number, const std::string& description)
        : std::runtime_error(description), m_number(number) {}

    std::int32_t Number() const noexcept { return m_number; }
    std::string Description() const { return what(); }

    // The platform's standard errors, with their standard descriptions.
    static LumoError InvalidProcedureCall() { return {5, "Invalid procedure call or argument"}; }
    static LumoError SubscriptOutOfRange() { return {9, "Subscript out of range"}; }
    static LumoError TypeMismatch() { return {13, "Type mismatch"}; }
    static LumoError KeyAlreadyAssociated()
    {
        return {457, "This key is already associated with an element of this collection"};
    }

private:
    std::int32_t m_number;
};

} // namespace lumo

#endif

#pragma once
// The update publisher of the end-to-end tests: a key made for the test run, another key, and
// version files signed with them.
#include "SecretKey.h"
#include "SignatureBlock.h"
#include "TrustedComment.h"

#include <cstdint>
#include <string>

namespace lumo::test {

inline const char* const FarFuture = "2099-01-01T00:00:00Z";

inline const SecretKey& PublisherKey()
{
    static const SecretKey key = SecretKey::Generate();
    return key;
}

inline const SecretKey& OtherKey()
{
    static const SecretKey key = SecretKey::Generate();
    return key;
}

// `text` followed by its signature block (CR LF line ends).
inline std::string SignText(const std::string& text, std::uint64_t serial, const std::string& expires = FarFuture,
                            const SecretKey& key = PublisherKey())
{
    return text + SignatureBlock::Sign(key, text, TrustedComment::Format(serial, expires), "tests").Format("\r\n");
}

} // namespace lumo::test

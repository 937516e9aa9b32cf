// SOCKS 5 replies: the server's bytes, cut into pieces the input chooses, go through the reply
// reading of the client's handshake as ctlCSocket runs it on the bytes waiting in its socket. The
// outcome (stage reached, code, the bytes left to the host) must not depend on how the bytes came.
#include "FuzzSupport.h"
#include "MSocketSupport.h"

#include <algorithm>
#include <string>

using namespace lumo;
using namespace lumo::MSocketSupport;

namespace {

enum class Stage { AwaitMethodReply, AwaitConnectReply, Open, Refused, NotSocks };

struct Outcome {
    Stage stage = Stage::AwaitMethodReply;
    int code = 0;
    std::string waiting; // what the socket still holds: the host's data once the handshake is over
    bool operator==(const Outcome&) const = default;
};

bool Awaiting(Stage s) { return s == Stage::AwaitMethodReply || s == Stage::AwaitConnectReply; }

// The handshake on what is waiting, as after one arrival of bytes.
void Run(Outcome& o)
{
    while (Awaiting(o.stage) && !o.waiting.empty()) {
        const bool connect = o.stage == Stage::AwaitConnectReply;
        const auto* head = reinterpret_cast<const std::uint8_t*>(o.waiting.data());
        const std::size_t seen = std::min<std::size_t>(5, o.waiting.size());
        const SocksReplyStep step = ReadSocksReply(connect, head, seen, o.waiting.size());
        using Action = SocksReplyStep::Action;
        if (step.action == Action::Wait) {
            const int needed = connect ? SocksConnectReplyLength(head, seen) : 2;
            FUZZ_CHECK(needed >= 0, "waiting for a reply that cannot be one");
            FUZZ_CHECK(needed == 0 || o.waiting.size() < static_cast<std::size_t>(needed),
                       "waiting although the whole reply is there");
            return;
        }
        if (step.action == Action::NotSocks) {
            o.stage = Stage::NotSocks;
            return;
        }
        FUZZ_CHECK(step.length <= o.waiting.size(), "a reply longer than the bytes waiting");
        FUZZ_CHECK(static_cast<int>(step.length) == (connect ? SocksConnectReplyLength(head, seen) : 2),
                   "a reply taken with another length than its own");
        FUZZ_CHECK(head[0] == 0x05, "a reply of another version taken");
        FUZZ_CHECK((step.code == 0) == (step.action != Action::Refused), "a code that does not fit the step");
        o.waiting.erase(0, step.length);
        switch (step.action) {
        case Action::Accepted:
            FUZZ_CHECK(!connect, "a method reply accepted in place of the connect reply");
            o.stage = Stage::AwaitConnectReply;
            break;
        case Action::Connected:
            FUZZ_CHECK(connect, "connected on a method reply");
            o.stage = Stage::Open;
            break;
        case Action::Refused:
            FUZZ_CHECK(step.code >= 1 && step.code <= (connect ? 10 : 9), "a refusal with an unknown code");
            FUZZ_CHECK(!step.text.empty(), "a refusal without its text");
            o.stage = Stage::Refused;
            o.code = step.code;
            break;
        default:
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputReader in(data, size);
    const std::uint32_t seed = in.Word();
    const std::string_view server = in.Rest();

    Outcome whole;
    whole.waiting = server;
    Run(whole);

    Outcome pieces;
    std::size_t from = 0;
    std::vector<std::size_t> cuts = fuzz::CutPoints(seed, server.size());
    cuts.push_back(server.size());
    for (std::size_t cut : cuts) {
        pieces.waiting.append(server.substr(from, cut - from));
        from = cut;
        Run(pieces);
    }
    FUZZ_CHECK(pieces == whole, "the outcome depends on how the reply arrived");
    return 0;
}

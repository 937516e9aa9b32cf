#include "TransferOutcome.h"

namespace lumo {

bool IsRedirectStatus(std::int16_t status)
{
    return (status >= 300 && status <= 303) || status == 307 || status == 308;
}

Outcome DecideOutcome(std::int16_t status, const BodyFacts& body)
{
    if (IsRedirectStatus(status))
        return Outcome::Redirect;
    // A body that came with its header at the close is held to its length as well: shorter is a
    // failure in both modes, longer in file mode.
    const bool wrongAtClose = body.lengthAtClose > 0 &&
                              (body.bodyLength < body.lengthAtClose ||
                               (body.toFile && body.bodyLength != body.lengthAtClose));
    if (body.toFile) {
        if (body.takenWhileArriving) {
            if (!body.failure.empty())
                return Outcome::FailWithMessage;
            if (body.chunked)
                return body.chunkComplete ? Outcome::CompleteFile : Outcome::Aborted;
            if (status == 206)
                return body.contentLength >= 0 && body.bodyLength - body.partStart != body.contentLength
                           ? Outcome::Aborted
                           : Outcome::CompleteFile;
            return body.contentLength < 1 || body.bodyLength == body.contentLength ? Outcome::CompleteFile
                                                                                   : Outcome::Aborted;
        }
        if (status == 200) {
            if (!body.failure.empty())
                return Outcome::FailWithMessage;
            return !body.chunkComplete || wrongAtClose ? Outcome::Aborted : Outcome::CompleteFile;
        }
        // A partial answer whose header was only recognised at the close: nothing of it is in the
        // file, so the file is not what was asked for.
        if (status == 206)
            return Outcome::Aborted;
        // Resuming a file that is already whole: the server says the range starts at its end.
        if (status == 416 && body.rangeStart && body.contentRange && body.contentRange->unsatisfied &&
            body.contentRange->total == *body.rangeStart)
            return Outcome::CompleteFile;
        return Outcome::FailWithBody;
    }
    if (status != 200)
        return Outcome::FailWithBody;
    const bool shortBody = !body.chunked && body.takenWhileArriving && body.contentLength > 0 &&
                           body.bodyLength < body.contentLength;
    if (shortBody || !body.chunkComplete || wrongAtClose)
        return Outcome::Aborted;
    if (body.contentType.starts_with("image/"))
        return Outcome::CompleteImage;
    if (body.contentType.starts_with("application/"))
        return Outcome::CompleteApplication;
    return Outcome::CompleteText;
}

} // namespace lumo

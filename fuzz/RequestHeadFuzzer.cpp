// Reads arbitrary bytes as the start of a request, as the web server's gate
// does while they arrive, and checks that arriving in pieces changes nothing.

#include "CRequestHead.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A small bound too, so that the bound's edge is reached by small inputs.
    for (const qsizetype limit : {qsizetype(WebLimits::kMaxHead), qsizetype(64)}) {
        const CRequestHead head = CRequestHead::Scan(bytes, limit);
        switch (head.status) {
        case CRequestHead::Status::Incomplete:
            Require(bytes.size() < limit, "incomplete past the bound");
            break;
        case CRequestHead::Status::TooLarge:
            Require(bytes.size() >= limit, "too large within the bound");
            break;
        case CRequestHead::Status::Malformed:
            break;
        case CRequestHead::Status::Complete: {
            Require(head.headSize > 0 && head.headSize <= limit && head.headSize <= bytes.size(),
                    "head size out of range");
            Require(head.path.isEmpty() || (head.path.startsWith('/') && !head.path.contains('?')),
                    "path not a path");
            Require(head.target.startsWith(head.path), "path not from the target");
            Require(head.contentLength >= 0, "negative length");
            // The head alone reads the same, whatever follows it.
            const CRequestHead again = CRequestHead::Scan(bytes.first(head.headSize), limit);
            Require(again.status == head.status && again.path == head.path &&
                        again.origin == head.origin && again.host == head.host &&
                        again.contentLength == head.contentLength &&
                        again.webSocket == head.webSocket && again.headSize == head.headSize,
                    "head read differently without what follows");
            // Less than the whole head is never complete.
            const CRequestHead part = CRequestHead::Scan(bytes.first(head.headSize - 1), limit);
            Require(part.status != CRequestHead::Status::Complete &&
                        part.status != CRequestHead::Status::TooLarge,
                    "part of a head read as whole or too large");
            break;
        }
        }
    }
    return 0;
}

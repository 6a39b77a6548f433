// The proxy's request head: parsing, the Range answer, the response heads
// built from it, and the upstream requests planned for the body; the same
// bytes read as the head curl dumps of an upstream answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/proxy/http_dialect.hpp"
#include "player/proxy/upstream_plan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)mirabel::head_complete(bytes);
    (void)mirabel::parse_dumped_head(bytes);
    const auto head = mirabel::parse_request_head(bytes);
    if (head.range) {
        for (std::uint64_t length : {0ull, 5000ull, ~0ull}) {
            const auto answer = mirabel::answer_range(head.range, length);
            if (answer.kind != mirabel::RangeAnswer::Kind::Partial) continue;
            const std::string& range = answer.range;
            const std::string response = mirabel::partial_head("video/mp4", range, length);
            // A served range lies within a stream of known length.
            if (length != 0 && !mirabel::closed_span(range, length)) __builtin_trap();
            // Whatever came in, the head we send ends once, where it should.
            if (response.find("\r\n\r\n") != response.size() - 4) __builtin_trap();
            // The planned requests cover the span once, in order, none
            // larger than a chunk (a handful of them checked).
            const mirabel::UpstreamPlan plan = mirabel::plan_upstream(range, length);
            if (!plan.span) continue;
            std::uint64_t delivered = 0;
            for (int i = 0; i < 4 && delivered < plan.span->size(); ++i) {
                const auto request = mirabel::next_upstream_request(plan, delivered, i == 1);
                if (!request.bytes || *request.bytes == 0 || *request.bytes > plan.span->size() - delivered) {
                    __builtin_trap();
                }
                if (plan.split && *request.bytes > mirabel::kUpstreamChunk) __builtin_trap();
                delivered += *request.bytes;
            }
        }
    }
    return 0;
}

#include "player/engine/stream_watch.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

// A refusal is the service cutting the client only when it is a 403 that
// came after the stream's first megabyte, to addresses that are not old.
TEST(StreamWatch, AServiceCutIsAForbiddenStreamAfterItsFirstMegabyteOfYoungAddresses) {
    struct Case {
        std::optional<UpstreamRefusal> refusal;
        bool old;
        bool cut;
    };
    const Case cases[] = {
        {UpstreamRefusal{403, "/video", 2 * 1024 * 1024}, false, true},
        {UpstreamRefusal{403, "/audio", kCutAfterBytes}, false, true},
        {UpstreamRefusal{403, "/video", kCutAfterBytes - 1}, false, false},  // refused at its start
        {UpstreamRefusal{403, "/video", 2 * 1024 * 1024}, true, false},      // addresses that expired
        {UpstreamRefusal{404, "/video", 2 * 1024 * 1024}, false, false},
        {UpstreamRefusal{410, "/video", 2 * 1024 * 1024}, false, false},
        {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service_cut(c.refusal, c.old), c.cut)
            << (c.refusal ? c.refusal->status : 0) << " " << (c.refusal ? c.refusal->after_bytes : 0) << " " << c.old;
    }
}

}  // namespace
}  // namespace mirabel

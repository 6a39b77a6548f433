#include "remote/qr_code.hpp"

#include <gtest/gtest.h>

namespace mirabel {
namespace {

// The three finder patterns: a dark 7x7 ring around a dark 3x3 centre.
bool finder_at(const QrMatrix& m, int x0, int y0) {
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            if (m.at(x0 + x, y0 + y) != (ring || centre)) return false;
        }
    }
    return true;
}

TEST(QrCode, AnAddressIsASmallCodeWithItsFinders) {
    const auto m = qr_matrix("http://192.168.100.200:8990/");
    ASSERT_TRUE(m.ok()) << m.error().message;
    EXPECT_EQ((m->size - 17) % 4, 0);
    EXPECT_LE(m->size, 33);  // version 4 at most: large modules on the screen
    EXPECT_TRUE(finder_at(*m, 0, 0));
    EXPECT_TRUE(finder_at(*m, m->size - 7, 0));
    EXPECT_TRUE(finder_at(*m, 0, m->size - 7));
    EXPECT_NE(qr_matrix("http://10.0.0.1:8990/")->dark, m->dark);
}

TEST(QrCode, NothingOrTooMuchIsRefused) {
    EXPECT_FALSE(qr_matrix("").ok());
    EXPECT_FALSE(qr_matrix(std::string(kQrTextLimit + 1, 'a')).ok());
}

}  // namespace
}  // namespace mirabel

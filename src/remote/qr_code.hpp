// The remote's address as a QR code for a phone's camera: the modules of
// the code (Nayuki's QR Code generator, Debian's libqrcodegencpp), drawn by
// the screen that shows it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mirabel {

struct QrMatrix {
    int size = 0;            // modules a side
    std::vector<bool> dark;  // size * size, row by row

    bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};

// At most this many bytes are encoded (an address is far shorter).
inline constexpr std::size_t kQrTextLimit = 256;

Result<QrMatrix> qr_matrix(std::string_view text);

}  // namespace mirabel

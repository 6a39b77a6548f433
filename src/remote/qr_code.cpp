/*
 * Turns a short text into a square grid of dark and light modules; an empty or overlong text, or
 * an exception from the library, comes back as an Error.
 */
#include "remote/qr_code.hpp"

#include <qrcodegen/qrcodegen.hpp>
#include <stdexcept>
#include <string>

namespace mirabel {

Result<QrMatrix> qr_matrix(std::string_view text) {
    if (text.empty() || text.size() > kQrTextLimit) return Error{"Remote: no QR code for that text"};
    try {
        // Medium correction: a screen seen at an angle, a smudge.
        const auto code = qrcodegen::QrCode::encodeText(std::string(text).c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        QrMatrix matrix;
        matrix.size = code.getSize();
        // Row by row, the layout QrMatrix::at reads: with 21 modules a side, x = 2, y = 1 is entry
        // 23.
        matrix.dark.resize(static_cast<std::size_t>(matrix.size * matrix.size));
        for (int y = 0; y < matrix.size; ++y) {
            for (int x = 0; x < matrix.size; ++x)
                matrix.dark[static_cast<std::size_t>(y * matrix.size + x)] = code.getModule(x, y);
        }
        return matrix;
    } catch (const std::exception& e) {
        return Error{std::string("Remote: no QR code: ") + e.what()};
    }
}

}  // namespace mirabel

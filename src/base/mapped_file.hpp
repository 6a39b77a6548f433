// A file mapped read-only: its pages are read from the card as they are
// touched, and the page cache may drop them again, so a large file (a font
// collection of many megabytes) costs no heap and only the pages in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.hpp"

namespace mirabel {

class MappedFile {
public:
    // The whole file; an error when it cannot be opened or mapped, or holds
    // more than `max_bytes`. An empty file maps to no bytes.
    static Result<std::shared_ptr<const MappedFile>> open(const std::string& path, std::uint64_t max_bytes);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }
    // The pages read so far leave the program's memory (the next read of
    // them comes from the page cache or the card again).
    void let_go() const;

private:
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_;
    std::size_t size_;
};

}  // namespace mirabel

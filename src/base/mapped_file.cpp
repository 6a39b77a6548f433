/*
 * Maps a regular file within a size limit and shares it between owners; the last one to go unmaps
 * it.
 */
#include "base/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.hpp"

namespace mirabel {

Result<std::shared_ptr<const MappedFile>> MappedFile::open(const std::string& path, std::uint64_t max_bytes) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return Error{"File: cannot open " + path + ": " + std::strerror(errno)};
    // Checked through the open descriptor, so the file examined is the one mapped even if the path
    // changes meanwhile.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Error{"File: cannot read " + path + ": " + std::strerror(errno)};
    if (!S_ISREG(st.st_mode)) return Error{"File: " + path + " is not a file"};
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > max_bytes) return Error{"File: " + path + " is larger than " + std::to_string(max_bytes) + " bytes"};
    // mmap refuses a length of zero; the null pointer also makes `let_go` and the destructor do
    // nothing.
    if (size == 0) return std::shared_ptr<const MappedFile>(new MappedFile(nullptr, 0));
    void* data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) return Error{"File: cannot map " + path + ": " + std::strerror(errno)};
    return std::shared_ptr<const MappedFile>(new MappedFile(data, static_cast<std::size_t>(size)));
}

void MappedFile::let_go() const {
    // The mapping is never written, so dropping pages loses nothing and spans from `bytes` stay
    // valid.
    if (data_) (void)::madvise(data_, size_, MADV_DONTNEED);
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

}  // namespace mirabel

#include "win32/systemd/unit_files/unit_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32::systemd::unit_files {
namespace {

// Bytes read at a time; a unit file usually comes whole in one read.
constexpr std::size_t chunk = 64 * 1024;

enum Marker : unsigned { none = 0, nul = 1, newline = 2, carriageReturn = 4 };

Marker markerOf(char c) {
    switch (c) {
    case '\0': return nul;
    case '\n': return newline;
    case '\r': return carriageReturn;
    default: return none;
    }
}

// What fopen() would make of a path systemd opens: it fails for these, as for a socket.
bool missing(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG || error == ENXIO;
}

// What a stat() of the file says; Regular where it is to be opened.
UnitFile::Kind kindOf(const struct stat& status) {
    if (S_ISCHR(status.st_mode) || (S_ISREG(status.st_mode) && status.st_size == 0))
        return UnitFile::Kind::Masked;
    if (S_ISSOCK(status.st_mode))
        return UnitFile::Kind::Missing;
    return S_ISREG(status.st_mode) ? UnitFile::Kind::Regular : UnitFile::Kind::Other;
}

} // namespace

UnitFile::UnitFile(const std::string& path, bool listedRegular) {
    open(AT_FDCWD, path.c_str(), listedRegular);
}

UnitFile::UnitFile(int folder, std::string_view name, bool listedRegular) {
    char terminated[NAME_MAX + 1];
    if (folder < 0 || name.size() > NAME_MAX) {
        kind_ = folder < 0 ? Kind::Unreadable : Kind::Missing;  // as opening it would find
        return;
    }
    name.copy(terminated, name.size());
    terminated[name.size()] = '\0';
    open(folder, terminated, listedRegular);
}

UnitFile::UnitFile(Kind kind, std::string_view text) : text_(text), kind_(kind) {
    if (kind_ == Kind::Regular)
        size_ = text_.size();
}

void UnitFile::open(int folder, const char* name, bool listedRegular) {
    if (listedRegular) {
        openRegular(folder, name);
        return;
    }
    // Only a regular file is opened: opening a device node can have effects of its own.
    struct stat status {};
    if (fstatat(folder, name, &status, 0) != 0) {
        kind_ = missing(errno) ? Kind::Missing : Kind::Unreadable;
        return;
    }
    kind_ = kindOf(status);
    if (kind_ == Kind::Regular)
        openRegular(folder, name);
}

void UnitFile::openRegular(int folder, const char* name) {
    // Without waiting, should a FIFO have taken the file's place meanwhile.
    fd_ = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        kind_ = missing(errno) ? Kind::Missing : Kind::Unreadable;
        return;
    }
    struct stat status {};
    kind_ = fstat(fd_, &status) == 0 ? kindOf(status) : Kind::Unreadable;
    if (kind_ != Kind::Regular) {
        close(fd_);
        fd_ = -1;
        return;
    }
    size_ = static_cast<std::size_t>(status.st_size);
    buffer_.reserve(std::min(size_, chunk));
}

UnitFile::~UnitFile() {
    if (fd_ >= 0)
        close(fd_);
}

bool UnitFile::fill() {
    // Read to its size, not on to an empty read: one system call less for every unit file.
    if ((fd_ < 0 && text_.empty()) || failed_ || totalRead_ >= std::min(size_, maxFileBytes))
        return false;
    buffer_.erase(0, taken_);
    taken_ = 0;
    const std::size_t kept = buffer_.size();
    const std::size_t wanted = std::min(chunk, std::min(size_, maxFileBytes) - totalRead_);
    if (fd_ < 0) {
        buffer_.append(text_.substr(totalRead_, wanted));
        totalRead_ += wanted;
        return true;
    }
    buffer_.resize(kept + wanted);
    ssize_t n;
    do {
        n = read(fd_, buffer_.data() + kept, wanted);
    } while (n < 0 && errno == EINTR);
    buffer_.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0)
        failed_ = true;
    if (n <= 0)
        return false;
    totalRead_ += static_cast<std::size_t>(n);
    return true;
}

UnitFile::Read UnitFile::next(std::string_view& line, bool skipEmpty) {
    if (kind_ != Kind::Regular)
        return Read::End;
    // Any run of line break markers at the start of a line is empty lines and their breaks.
    while (skipEmpty && (taken_ < buffer_.size() || fill())) {
        const char* const end = buffer_.data() + buffer_.size();
        const char* next = buffer_.data() + taken_;
        while (next < end && markerOf(*next) != none)
            ++next;
        taken_ = static_cast<std::size_t>(next - buffer_.data());
        if (next < end)
            break;
    }
    line_.clear();
    unsigned seen = none;  // the line break markers taken so far
    bool consumed = false;
    for (;;) {
        if (taken_ == buffer_.size() && !fill())
            break;
        if (seen == none) {
            // The line's text up to the next marker, at once (the buffer ends with a NUL).
            const std::size_t length = std::strcspn(buffer_.c_str() + taken_, "\r\n");
            if (length > 0) {
                if (line_.size() + length >= maxLine)
                    return Read::TooLong;
                line_.append(buffer_, taken_, length);
                taken_ += length;
                consumed = true;
                continue;
            }
        }
        // A NUL ends the break; so does any text, and a marker already in it.
        const Marker marker = markerOf(buffer_[taken_]);
        if ((seen & nul) || marker == none || (seen & marker))
            break;
        seen |= marker;
        ++taken_;
        consumed = true;
    }
    if (failed_)
        return Read::Failed;
    if (!consumed)
        return Read::End;
    line = line_;
    return Read::Line;
}

} // namespace win32::systemd::unit_files

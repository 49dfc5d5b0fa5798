// A unit file or drop-in opened as systemd opens it, and read line by line as systemd splits it,
// with bounded memory whatever the file holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace win32::systemd::unit_files {

// systemd refuses a line of this many bytes or more (LONG_LINE_MAX), and a continued line longer.
inline constexpr std::size_t maxLine = 1024 * 1024;
// What is read of one file at most. systemd reads on, but no unit file comes near this, and a
// file that does (a sparse file of gigabytes) would hold the manager itself for minutes.
inline constexpr std::size_t maxFileBytes = 16 * 1024 * 1024;

class UnitFile {
public:
    enum class Kind {
        Missing,     // no such file, a dangling link, a socket: not there for systemd either
        Masked,      // an empty file or a device node (/dev/null, but also /dev/zero): masked
        Unreadable,  // we may not read it, the manager may: only it can say what it holds
        Other,       // a folder, a FIFO, a block device: nothing a unit can be read from
        Regular,     // a file to read
    };

    // Never blocks: a FIFO is opened without waiting for a writer. `listedRegular`: the folder's
    // listing showed a regular file there, which is then opened without looking first.
    explicit UnitFile(const std::string& path, bool listedRegular = false);
    // The file `name` in the open folder `folder`.
    UnitFile(int folder, std::string_view name, bool listedRegular = false);
    // A file whose kind and text are known already (sent from another machine): `text` is read for
    // a Regular one and must outlive it.
    UnitFile(Kind kind, std::string_view text);
    ~UnitFile();
    UnitFile(const UnitFile&) = delete;
    UnitFile& operator=(const UnitFile&) = delete;

    Kind kind() const { return kind_; }

    enum class Read {
        Line,     // `line` holds the next line, without its line break; valid until the next call
        End,      // no more lines
        TooLong,  // a line of maxLine bytes or more: systemd refuses the file
        Failed,   // the file could not be read on
    };
    // Lines end at \n, \r or NUL, or a pair of two different of them (\r\n, \n\r, \n\0, ...).
    // `skipEmpty`: empty lines do not count, and are passed over at once (a file of NULs is
    // nothing but empty lines).
    Read next(std::string_view& line, bool skipEmpty = false);

private:
    void open(int folder, const char* name, bool listedRegular);
    void openRegular(int folder, const char* name);
    bool fill();  // more bytes into the buffer; false at the end of what is read

    int fd_ = -1;
    std::string_view text_;  // for a file known already, with fd_ -1
    Kind kind_ = Kind::Missing;
    std::string buffer_;       // bytes read and not yet taken
    std::size_t taken_ = 0;    // of buffer_
    std::size_t size_ = 0;     // as the file said when it was opened
    std::size_t totalRead_ = 0;
    bool failed_ = false;
    std::string line_;
};

} // namespace win32::systemd::unit_files

#include "tablefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

namespace led {
namespace {

namespace fs = std::filesystem;

std::string Because(const fs::path& path, int error) {
    return path.string() + ": " + std::generic_category().message(error);
}

// A file descriptor closed on every way out.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    // Closes now; close can report a late write error, so its result counts.
    int Close() { return ::close(std::exchange(fd_, -1)); }

  private:
    int fd_;
};

// Reads until size bytes or the end of the file: the count, or -1 with errno set.
ssize_t ReadFull(int fd, std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Writes all size bytes, adding to *written what the system took; false with
// errno set when it takes less.
bool WriteFull(int fd, const std::uint8_t* data, std::size_t size, std::size_t* written) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO; // never for a regular file; do not spin on it
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        *written += static_cast<std::size_t>(n);
    }
    return true;
}

// The file a path finally names: a save through a symbolic link must replace the
// link's target, not the link. A dangling link names the file it would create.
bool ResolveLinks(fs::path& path, std::string& reason) {
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) {
            return true;
        }
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) {
            reason = Because(path, ec.value());
            return false;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    reason = Because(path, ELOOP);
    return false;
}

std::string RandomSuffix() {
    static std::mt19937 generator{std::random_device{}()};
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(generator()));
    return text;
}

// The temporary file beside the target: created with the ordinary mode (the
// umask applies, as for any new file) and removed unless it replaced the target.
class TempFile {
  public:
    ~TempFile() {
        if (!committed && !path.empty()) {
            ::unlink(path.c_str());
        }
    }
    bool Create(const fs::path& target, std::string& reason) {
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Hidden, and short enough for any name the target may have.
            fs::path candidate =
                folder / ("." + target.filename().string().substr(0, 200) + "." + RandomSuffix());
            fd = Fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd.get() >= 0) {
                path = std::move(candidate);
                return true;
            }
            if (errno != EEXIST) {
                reason = Because(target, errno);
                return false;
            }
        }
        reason = Because(target, EEXIST);
        return false;
    }

    Fd fd;
    fs::path path;
    bool committed = false;
};

// Copies the bytes of the old file after the table into the new one.
bool CopyTail(const fs::path& from, int to, std::string& reason) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0 || ::lseek(in.get(), static_cast<off_t>(kImageSize), SEEK_SET) < 0) {
        reason = Because(from, errno) + " (reading the bytes after the table to keep them)";
        return false;
    }
    std::array<std::uint8_t, 65536> buffer;
    for (;;) {
        const ssize_t n = ReadFull(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            reason = Because(from, errno) + " (reading the bytes after the table to keep them)";
            return false;
        }
        std::size_t written = 0;
        if (!WriteFull(to, buffer.data(), static_cast<std::size_t>(n), &written)) {
            reason = Because(from, errno);
            return false;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return true;
        }
    }
}

struct Span {
    std::size_t offset;
    std::size_t length;
};

// The fields that mean the same in the data of a sibling receiver model.
constexpr Span kCapcodeAndFrequency[] = {
    {field::kBandIndex, 1},
    {field::kPllr, 8}, // PLLR, synthesizer control byte, PLLN
    {field::kPolarity, 1},
    {field::kOnBits9to16, 2}, // both ON-flag bytes
    {field::kCapcodeRecords, field::kCapcodeCount* field::kCapcodeRecordSize},
    {field::kSequentialLock, 1},
    {field::kLongPairBits, 1},
};

} // namespace

TableRead ReadTableFile(const fs::path& path) {
    TableRead result;
    // Non-blocking, so a named pipe chosen by mistake cannot hang the program.
    Fd in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0) {
        result.reason = Because(path, errno);
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.reason = Because(path, EISDIR);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.reason = path.string() + ": not a regular file";
        return result;
    }
    const ssize_t n = ReadFull(in.get(), result.data.data(), result.data.size());
    if (n < 0) {
        result.reason = Because(path, errno);
    } else if (static_cast<std::size_t>(n) < kImageSize) {
        result.reason = path.string() + ": " + std::to_string(n) + " bytes; a table file holds " +
                        std::to_string(kImageSize) + " bytes";
    } else {
        result.ok = true;
        return result;
    }
    result.data.fill(0);
    return result;
}

TableWrite WriteTableFile(const fs::path& requested, const Image& image) {
    TableWrite result;
    fs::path target = requested;
    if (!ResolveLinks(target, result.reason)) {
        return result;
    }
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        result.reason = Because(target, errno);
        return result;
    }
    if (exists && !S_ISREG(old.st_mode)) {
        result.reason = S_ISDIR(old.st_mode) ? Because(target, EISDIR)
                                             : target.string() + ": not a regular file";
        return result;
    }

    TempFile temp;
    if (!temp.Create(target, result.reason)) {
        return result;
    }
    std::size_t written = 0;
    if (!WriteFull(temp.fd.get(), image.data(), image.size(), &written)) {
        result.reason = Because(target, errno) + " (" + std::to_string(written) + " of " +
                        std::to_string(kImageSize) + " bytes written)";
        return result;
    }
    if (exists && static_cast<std::uintmax_t>(old.st_size) > kImageSize &&
        !CopyTail(target, temp.fd.get(), result.reason)) {
        return result;
    }
    if (exists) {
        // Keep the old file's owner where the system lets us (it may not: then the
        // saver owns the new file, as with any editor that replaces files), then
        // its permissions, which chown could have cleared.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(temp.fd.get(), old.st_uid, old.st_gid);
        }
        if (::fchmod(temp.fd.get(), old.st_mode & 07777) != 0) {
            result.reason = Because(target, errno);
            return result;
        }
    }
    // On disk before it takes the old file's place, so a crash cannot leave an
    // empty table behind.
    if (::fsync(temp.fd.get()) != 0 || temp.fd.Close() != 0) {
        result.reason = Because(target, errno);
        return result;
    }
    if (::rename(temp.path.c_str(), target.c_str()) != 0) {
        result.reason = Because(target, errno);
        return result;
    }
    temp.committed = true;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0) {
        ::fsync(dir.get()); // the rename itself; a folder that refuses fsync changes nothing
    }
    result.ok = true;
    return result;
}

std::string ForeignFileText(const std::string& path) {
    return "The [" + path +
           "] is not correct format for Vantorelix LED sign, copy capcode and frequency Only !";
}

void CopyCapcodeAndFrequency(Image& image, const Image& source) {
    for (const Span& span : kCapcodeAndFrequency) {
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(span.offset), span.length,
                    image.begin() + static_cast<std::ptrdiff_t>(span.offset));
    }
    WriteModelText(image);
}

} // namespace led

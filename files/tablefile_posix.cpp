// SPDX-License-Identifier: GPL-3.0-or-later
// Table files on Linux: descriptors, in-place writes with reserved blocks.
#include "tablefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Writes all size bytes at offset, adding to *written what the system took; false
// with errno set when it takes less.
bool WriteFullAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset,
                 std::size_t* written) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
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
        offset += n;
        *written += static_cast<std::size_t>(n);
    }
    return true;
}

// The file a path finally names: a save through a symbolic link must write the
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

// Flushes the file to disk; close can report a late write error too.
bool Settle(Fd& fd, const fs::path& path, std::string& reason) {
    if (::fsync(fd.get()) != 0 || fd.Close() != 0) {
        reason = Because(path, errno);
        return false;
    }
    return true;
}

// An existing file gets the table over its first 4,100 bytes, in place: the file
// is opened for writing and not truncated, so a file this user may not write is
// refused as that open refuses it, and the rest of the file stays as it was
// (inode, owner, permissions, links, the bytes after the table and their holes),
// at no cost however long the tail. A temporary file renamed over the target
// would need only the folder's permission and a copy of the tail. Against a
// failure midway: the blocks the table needs are reserved first, so a full disk
// or quota refuses before a byte changes (over an allocated head nothing new is
// needed, and the save succeeds on a full disk); a write that fails all the same
// is undone from the old bytes. A power cut during the write itself can leave
// old and new bytes mixed; the window still holds the new table.
TableWrite Overwrite(const fs::path& target, Fd& fd, const Image& image) {
    TableWrite result;
    struct stat old {};
    if (::fstat(fd.get(), &old) != 0) {
        result.reason = Because(target, errno);
        return result;
    }
    if (!S_ISREG(old.st_mode)) {
        result.reason = target.string() + ": not a regular file";
        return result;
    }
    Image before{};
    const ssize_t kept = ReadFull(fd.get(), before.data(), before.size());
    if (kept < 0) {
        result.reason = Because(target, errno);
        return result;
    }
    // Filesystems without reservations (some network ones) still get the undo below.
    if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(kImageSize)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        result.reason = Because(target, errno);
        return result;
    }
    std::size_t written = 0;
    if (!WriteFullAt(fd.get(), image.data(), image.size(), 0, &written)) {
        const int error = errno;
        result.reason = Because(target, error);
        // Put back what was overwritten, and the old size of a shorter file; both
        // reuse blocks the write has just taken.
        std::size_t restored = 0;
        const std::size_t undo = std::min(written, static_cast<std::size_t>(kept));
        const bool grew = static_cast<off_t>(written) > old.st_size;
        const bool undone = WriteFullAt(fd.get(), before.data(), undo, 0, &restored) &&
                            (!grew || ::ftruncate(fd.get(), old.st_size) == 0) &&
                            ::fsync(fd.get()) == 0;
        if (!undone) {
            result.reason += " (the file now holds " + std::to_string(written) +
                             " bytes of the new table; putting the old ones back failed: " +
                             std::generic_category().message(errno) + ")";
        }
        return result;
    }
    // The system could not confirm the new table on the disk: its bytes there are
    // unknown, so the old ones go back, and the reason says what the file holds.
    if (::fsync(fd.get()) != 0) {
        result.reason = Because(target, errno);
        std::size_t restored = 0;
        const bool grew = static_cast<off_t>(kImageSize) > old.st_size;
        if (!WriteFullAt(fd.get(), before.data(), static_cast<std::size_t>(kept), 0, &restored) ||
            (grew && ::ftruncate(fd.get(), old.st_size) != 0)) {
            result.reason += " (the file may hold parts of the new table: putting the old one "
                             "back failed: " +
                             std::generic_category().message(errno) + ")";
        } else if (::fsync(fd.get()) != 0) {
            result.reason += " (the old table was put back, but the system could not confirm it "
                             "on the disk either: " +
                             std::generic_category().message(errno) + ")";
        } else {
            result.reason += " (the old table was put back)";
        }
        return result;
    }
    if (fd.Close() != 0) {
        result.reason = Because(target, errno) +
                        " (the new table had reached the disk before the file could not be closed)";
        return result;
    }
    result.ok = true;
    return result;
}

// A new file is created exclusively, so nothing that appears meanwhile is
// replaced, and removed again unless the whole table reached the disk.
TableWrite Create(const fs::path& target, Fd& fd, const Image& image) {
    TableWrite result;
    std::size_t written = 0;
    const bool ok = WriteFullAt(fd.get(), image.data(), image.size(), 0, &written) &&
                    Settle(fd, target, result.reason);
    if (!ok) {
        if (result.reason.empty()) {
            result.reason = Because(target, errno);
        }
        ::unlink(target.c_str());
        return result;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0) {
        ::fsync(dir.get()); // the new name itself; a folder that refuses fsync changes nothing
    }
    result.ok = true;
    return result;
}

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
    // Twice at most: a file created by someone else between the two opens is then
    // overwritten like any existing file, never replaced.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Read as well as write, to undo a failed write. Non-blocking, so that a
        // named pipe cannot hang the program before it is refused.
        if (Fd fd(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)); fd.get() >= 0) {
            return Overwrite(target, fd, image);
        }
        if (errno != ENOENT) {
            result.reason = Because(target, errno);
            return result;
        }
        if (Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            fd.get() >= 0) {
            return Create(target, fd, image);
        }
        if (errno != EEXIST) {
            result.reason = Because(target, errno);
            return result;
        }
    }
    result.reason = Because(target, EEXIST);
    return result;
}

} // namespace led

// SPDX-License-Identifier: GPL-3.0-or-later
// Table files on Windows: the same rules as on Linux through Win32 file handles.
// A path is taken as Windows takes it: drive letters, backslashes or slashes,
// UNC names; a symbolic link or junction is followed by the open itself.
#include "tablefile.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace led {
namespace {

namespace fs = std::filesystem;

// Texts go to the window and the console as UTF-8, whatever the path holds, with
// the backslashes a Windows user knows.
std::string Shown(const fs::path& path) {
    const std::u8string text = fs::path(path).make_preferred().u8string();
    return std::string(text.begin(), text.end());
}

std::string Because(const fs::path& path, DWORD error) {
    return Shown(path) + ": " + std::system_category().message(static_cast<int>(error));
}

// A file handle closed on every way out.
class File {
  public:
    explicit File(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~File() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closes now and tells whether that went well.
    bool Close() { return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

  private:
    HANDLE handle_;
};

bool SeekTo(HANDLE file, std::int64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return ::SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

// Reads until size bytes or the end of the file: the count, or -1 (GetLastError).
std::int64_t ReadFull(HANDLE file, std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        DWORD n = 0;
        if (!::ReadFile(file, buffer + done, static_cast<DWORD>(size - done), &n, nullptr)) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    return static_cast<std::int64_t>(done);
}

// Writes all size bytes at offset, adding to *written what the system took; false
// (GetLastError) when it takes less.
bool WriteFullAt(HANDLE file, const std::uint8_t* data, std::size_t size, std::int64_t offset,
                 std::size_t* written) {
    if (!SeekTo(file, offset)) {
        return false;
    }
    while (size > 0) {
        DWORD n = 0;
        if (!::WriteFile(file, data, static_cast<DWORD>(size), &n, nullptr)) {
            return false;
        }
        if (n == 0) {
            ::SetLastError(ERROR_WRITE_FAULT); // never for a disk file; do not spin on it
            return false;
        }
        data += n;
        size -= n;
        *written += n;
    }
    return true;
}

bool SetSize(HANDLE file, std::int64_t size) {
    return SeekTo(file, size) && ::SetEndOfFile(file) != 0;
}

// Flushes the file to disk; closing can report a late error too.
bool Settle(File& file, const fs::path& path, std::string& reason) {
    if (!::FlushFileBuffers(file.get()) || !file.Close()) {
        reason = Because(path, ::GetLastError());
        return false;
    }
    return true;
}

// An existing file gets the table over its first 4,100 bytes, in place: opened
// for writing and not truncated, so a read-only file is refused as its open
// refuses it, and the rest of the file stays as it was (its attributes, its
// streams, the bytes after the table). Against a failure midway: a file shorter
// than the table is first extended to the table's size, which takes the disk
// space before a byte changes (a full disk refuses there); over an existing head
// nothing new is needed. A write that fails all the same is undone from the old
// bytes and the old size. A power cut during the write can leave old and new
// bytes mixed; the window still holds the new table.
TableWrite Overwrite(const fs::path& target, File& file, const Image& image) {
    TableWrite result;
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        result.reason = Shown(target) + ": not a regular file";
        return result;
    }
    LARGE_INTEGER oldSize{};
    if (!::GetFileSizeEx(file.get(), &oldSize)) {
        result.reason = Because(target, ::GetLastError());
        return result;
    }
    Image before{};
    const std::int64_t kept = ReadFull(file.get(), before.data(), before.size());
    if (kept < 0) {
        result.reason = Because(target, ::GetLastError());
        return result;
    }
    const bool grows = oldSize.QuadPart < static_cast<std::int64_t>(kImageSize);
    if (grows && !SetSize(file.get(), static_cast<std::int64_t>(kImageSize))) {
        const DWORD error = ::GetLastError();
        result.reason = Because(target, error);
        SetSize(file.get(), oldSize.QuadPart);
        return result;
    }
    std::size_t written = 0;
    if (!WriteFullAt(file.get(), image.data(), image.size(), 0, &written)) {
        const DWORD error = ::GetLastError();
        result.reason = Because(target, error);
        // Put back what was overwritten, and the old size of a shorter file.
        std::size_t restored = 0;
        const std::size_t undo = std::min(written, static_cast<std::size_t>(kept));
        const bool undone = WriteFullAt(file.get(), before.data(), undo, 0, &restored) &&
                            (!grows || SetSize(file.get(), oldSize.QuadPart)) &&
                            ::FlushFileBuffers(file.get()) != 0;
        if (!undone) {
            result.reason += " (the file now holds " + std::to_string(written) +
                             " bytes of the new table; putting the old ones back failed: " +
                             std::system_category().message(static_cast<int>(::GetLastError())) +
                             ")";
        }
        return result;
    }
    // The system could not confirm the new table on the disk: its bytes there are
    // unknown, so the old ones go back, and the reason says what the file holds.
    if (!::FlushFileBuffers(file.get())) {
        result.reason = Because(target, ::GetLastError());
        std::size_t restored = 0;
        if (!WriteFullAt(file.get(), before.data(), static_cast<std::size_t>(kept), 0, &restored) ||
            (grows && !SetSize(file.get(), oldSize.QuadPart))) {
            result.reason += " (the file may hold parts of the new table: putting the old one "
                             "back failed: " +
                             std::system_category().message(static_cast<int>(::GetLastError())) +
                             ")";
        } else if (!::FlushFileBuffers(file.get())) {
            result.reason +=
                " (the old table was put back, but the system could not confirm it on the disk "
                "either: " +
                std::system_category().message(static_cast<int>(::GetLastError())) + ")";
        } else {
            result.reason += " (the old table was put back)";
        }
        return result;
    }
    if (!file.Close()) {
        result.reason = Because(target, ::GetLastError()) +
                        " (the new table had reached the disk before the file could not be closed)";
        return result;
    }
    result.ok = true;
    return result;
}

// A new file is created exclusively, so nothing that appears meanwhile is
// replaced, and removed again unless the whole table reached the disk.
TableWrite Create(const fs::path& target, File& file, const Image& image) {
    TableWrite result;
    std::size_t written = 0;
    const bool ok = WriteFullAt(file.get(), image.data(), image.size(), 0, &written) &&
                    Settle(file, target, result.reason);
    if (!ok) {
        if (result.reason.empty()) {
            result.reason = Because(target, ::GetLastError());
        }
        file.Close();
        ::DeleteFileW(target.c_str());
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace

TableRead ReadTableFile(const fs::path& path) {
    TableRead result;
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        result.reason = Shown(path) + ": " + std::generic_category().message(EISDIR);
        return result;
    }
    // Others may read and write it meanwhile, as they may on Linux.
    File in(::CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.valid()) {
        result.reason = Because(path, ::GetLastError());
        return result;
    }
    // A device or a pipe chosen by mistake is refused before it can hang the program.
    if (::GetFileType(in.get()) != FILE_TYPE_DISK) {
        result.reason = Shown(path) + ": not a regular file";
        return result;
    }
    const std::int64_t n = ReadFull(in.get(), result.data.data(), result.data.size());
    if (n < 0) {
        result.reason = Because(path, ::GetLastError());
    } else if (static_cast<std::size_t>(n) < kImageSize) {
        result.reason = Shown(path) + ": " + std::to_string(n) + " bytes; a table file holds " +
                        std::to_string(kImageSize) + " bytes";
    } else {
        result.ok = true;
        return result;
    }
    result.data.fill(0);
    return result;
}

TableWrite WriteTableFile(const fs::path& target, const Image& image) {
    TableWrite result;
    std::error_code ec;
    if (fs::is_directory(target, ec)) {
        result.reason = Shown(target) + ": " + std::generic_category().message(EISDIR);
        return result;
    }
    // A file marked read-only is refused before anything else. Windows refuses
    // its open for writing anyway; Wine run by root would not.
    if (const DWORD attributes = ::GetFileAttributesW(target.c_str());
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        result.reason = Because(target, ERROR_ACCESS_DENIED);
        return result;
    }
    // Twice at most: a file created by someone else between the two opens is then
    // overwritten like any existing file, never replaced.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Read as well as write, to undo a failed write. Readers may share it; a
        // second writer may not.
        if (File file(::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            file.valid()) {
            return Overwrite(target, file, image);
        }
        if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
            result.reason = Because(target, error);
            return result;
        }
        if (File file(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            file.valid()) {
            return Create(target, file, image);
        }
        if (const DWORD error = ::GetLastError(); error != ERROR_FILE_EXISTS) {
            result.reason = Because(target, error);
            return result;
        }
    }
    result.reason = Because(target, ERROR_FILE_EXISTS);
    return result;
}

} // namespace led

// SPDX-License-Identifier: GPL-3.0-or-later
// A FUSE filesystem that passes a backing folder through, except that flushing
// some files to disk fails the way a dying disk or a lost network share makes it
// fail: a file whose name holds "fsync-fails-once" fails the first fsync of each
// opening, "fsync-fails" every fsync, "close-fails" every close. The table-file
// tests save onto it to see what a save does when the system cannot confirm it.
//
//   failfs BACKING MOUNTPOINT [FUSE options]
// With the environment variable FAILFS_READY_FD set, one byte is written to that
// descriptor once the filesystem is mounted and answering.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string backing;

std::string Real(const char* path) {
    return backing + path;
}

bool Named(const char* path, const char* mark) {
    return std::strstr(path, mark) != nullptr;
}

// Per opening: the descriptor on the backing file and whether an fsync failed yet.
struct Handle {
    int fd;
    bool failedOnce = false;
};

Handle* Of(fuse_file_info* fi) {
    return reinterpret_cast<Handle*>(fi->fh);
}

void* Init(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;
    config->direct_io = 1;   // every write reaches this process at once
    config->hard_remove = 1; // an open file is removed, not renamed away
    if (const char* fd = std::getenv("FAILFS_READY_FD")) {
        const char byte = 1;
        (void)!::write(std::atoi(fd), &byte, 1);
        ::close(std::atoi(fd));
    }
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
    const int r = fi != nullptr ? ::fstat(Of(fi)->fd, st) : ::lstat(Real(path).c_str(), st);
    return r == 0 ? 0 : -errno;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    DIR* dir = ::opendir(Real(path).c_str());
    if (dir == nullptr) {
        return -errno;
    }
    while (const dirent* entry = ::readdir(dir)) {
        fill(buf, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    ::closedir(dir);
    return 0;
}

int Keep(fuse_file_info* fi, int fd) {
    if (fd < 0) {
        return -errno;
    }
    fi->fh = reinterpret_cast<std::uint64_t>(new Handle{fd});
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    return Keep(fi, ::open(Real(path).c_str(), fi->flags & ~O_NONBLOCK));
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
    return Keep(fi, ::open(Real(path).c_str(), fi->flags, mode));
}

int Read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pread(Of(fi)->fd, buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pwrite(Of(fi)->fd, buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    const int r =
        fi != nullptr ? ::ftruncate(Of(fi)->fd, size) : ::truncate(Real(path).c_str(), size);
    return r == 0 ? 0 : -errno;
}

int Unlink(const char* path) {
    return ::unlink(Real(path).c_str()) == 0 ? 0 : -errno;
}

int Fsync(const char* path, int, fuse_file_info* fi) {
    Handle* handle = Of(fi);
    if (Named(path, "fsync-fails-once")) {
        if (!handle->failedOnce) {
            handle->failedOnce = true;
            return -EIO;
        }
    } else if (Named(path, "fsync-fails")) {
        return -EIO;
    }
    return ::fsync(handle->fd) == 0 ? 0 : -errno;
}

int Flush(const char* path, fuse_file_info*) {
    return Named(path, "close-fails") ? -EIO : 0;
}

int Release(const char*, fuse_file_info* fi) {
    Handle* handle = Of(fi);
    ::close(handle->fd);
    delete handle;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    backing = argv[1];
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.truncate = Truncate;
    ops.unlink = Unlink;
    ops.fsync = Fsync;
    ops.flush = Flush;
    ops.release = Release;
    // Foreground and single-threaded: the test ends it with a signal.
    std::vector<char*> args = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s")};
    for (int i = 3; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}

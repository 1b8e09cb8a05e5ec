// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "image.h"
#include "tablefile.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh folder per test, removed afterwards whatever its permissions.
class TableFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/ledfiles-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    // Names in the folder, the hidden ones included: a save leaves no leftovers.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

Bytes Random(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

led::Image ImageOf(const Bytes& bytes) {
    led::Image image{};
    std::copy_n(bytes.begin(), image.size(), image.begin());
    return image;
}

Bytes Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// What identifies a file on disk, beside its content.
struct Identity {
    ino_t inode = 0;
    uid_t owner = 0;
    mode_t mode = 0;
    blkcnt_t blocks = 0;
    off_t size = 0;
    bool operator==(const Identity&) const = default;
};
void PrintTo(const Identity& i, std::ostream* os) {
    *os << "inode " << i.inode << ", owner " << i.owner << ", mode " << std::oct << i.mode
        << std::dec << ", " << i.blocks << " blocks, " << i.size << " bytes";
}
Identity IdentityOf(const fs::path& path) {
    struct stat s {};
    EXPECT_EQ(::stat(path.c_str(), &s), 0) << path;
    return {s.st_ino, s.st_uid, s.st_mode, s.st_blocks, s.st_size};
}

using led::test::kNobody;
using led::test::kNoGroup;

// The ordinary user the permission cases run as: nobody when the tests run as
// root, who passes every permission check; else the tests' own user.
uid_t OrdinaryUid() {
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}

// Runs body in a child process as the ordinary user; its text comes back.
std::string AsOrdinaryUser(const std::function<std::string()>& body) {
    const led::test::ChildRun run = led::test::RunInChild(body, true);
    EXPECT_EQ(run.status, 0) << "child status";
    return run.text;
}

// "ok", or the reason the save gave.
std::string SaveText(const fs::path& path, const led::Image& image) {
    const led::TableWrite written = led::WriteTableFile(path, image);
    return written.ok ? "ok" : written.reason;
}

TEST_F(TableFileTest, SaveThenOpenIsByteForByte) {
    // Every byte random: bytes no rule knows must survive as well as the fields.
    const led::Image image = ImageOf(Random(led::kImageSize, 1));
    const fs::path path = dir / "a.tbl";
    const led::TableWrite written = led::WriteTableFile(path, image);
    ASSERT_TRUE(written.ok) << written.reason;
    EXPECT_EQ(Slurp(path), Bytes(image.begin(), image.end()));
    const led::TableRead read = led::ReadTableFile(path);
    ASSERT_TRUE(read.ok) << read.reason;
    EXPECT_EQ(read.data, image);
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.tbl"});
}

TEST_F(TableFileTest, LongerFileGivesItsHeadAndKeepsItsTailOnSave) {
    const Bytes old = Random(led::kImageSize + 70000, 2); // a tail longer than one copy buffer
    const fs::path path = dir / "long.tbl";
    Put(path, old);
    const led::TableRead read = led::ReadTableFile(path);
    ASSERT_TRUE(read.ok) << read.reason;
    EXPECT_EQ(read.data, ImageOf(old));

    const led::Image image = ImageOf(Random(led::kImageSize, 3));
    ASSERT_TRUE(led::WriteTableFile(path, image).ok);
    Bytes expected(image.begin(), image.end());
    expected.insert(expected.end(), old.begin() + led::kImageSize, old.end());
    EXPECT_EQ(Slurp(path), expected);
}

TEST_F(TableFileTest, ShorterFileIsRefusedWithItsSize) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, led::kImageSize - 1}) {
        const fs::path path = dir / ("short" + std::to_string(size) + ".tbl");
        Put(path, Bytes(size, 0x5A));
        const led::TableRead read = led::ReadTableFile(path);
        EXPECT_FALSE(read.ok) << size;
        EXPECT_EQ(read.reason, path.string() + ": " + std::to_string(size) +
                                   " bytes; a table file holds 4100 bytes");
        EXPECT_EQ(read.data, led::Image{}) << "no leftover bytes come back";
    }
}

TEST_F(TableFileTest, UnreadableFilesSayWhy) {
    struct Case {
        std::string name;
        std::string reason;
        bool needsNonRoot;
    };
    fs::create_directory(dir / "folder.tbl");
    Put(dir / "locked.tbl", Bytes(led::kImageSize, 1));
    fs::permissions(dir / "locked.tbl", fs::perms::none);
    const Case cases[] = {
        {"missing.tbl", "No such file or directory", false},
        {"folder.tbl", "Is a directory", false},
        {"locked.tbl", "Permission denied", true}, // root reads it anyway
    };
    for (const Case& c : cases) {
        if (c.needsNonRoot && ::geteuid() == 0) {
            continue;
        }
        const led::TableRead read = led::ReadTableFile(dir / c.name);
        EXPECT_FALSE(read.ok) << c.name;
        EXPECT_EQ(read.reason, (dir / c.name).string() + ": " + c.reason);
    }
}

// A failed save says why and leaves the old file, and nothing else, behind.
TEST_F(TableFileTest, FailedSaveLeavesTheOldFile) {
    Put(dir / "plain", Bytes{1, 2, 3});
    fs::create_directory(dir / "sub.tbl");
    struct Case {
        fs::path target;
        std::string reason;
    };
    const Case cases[] = {
        {dir / "plain" / "x.tbl", "Not a directory"},
        {dir / "nowhere" / "x.tbl", "No such file or directory"},
        {dir / "sub.tbl", "Is a directory"},
    };
    for (const Case& c : cases) {
        const led::TableWrite written = led::WriteTableFile(c.target, led::StartImage());
        EXPECT_FALSE(written.ok) << c.target;
        EXPECT_EQ(written.reason, c.target.string() + ": " + c.reason);
    }
    EXPECT_EQ(Slurp(dir / "plain"), (Bytes{1, 2, 3}));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"plain", "sub.tbl"}));
    EXPECT_TRUE(fs::is_empty(dir / "sub.tbl"));
}

// A file this user may not open for writing is refused and left exactly as it
// was, even where the folder would let a new file take its place.
TEST_F(TableFileTest, FileThisUserMayNotWriteIsRefusedAndUntouched) {
    const bool root = ::geteuid() == 0;
    // The folder belongs to the ordinary user, as the technician's own folder does.
    if (root) {
        ASSERT_EQ(::chown(dir.c_str(), kNobody, kNoGroup), 0);
    }
    struct Case {
        std::string name;
        uid_t owner;
        fs::perms mode;
    };
    std::vector<Case> cases = {
        {"read-only.tbl", OrdinaryUid(),
         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read}};
    if (root) {
        // Another user's file in the technician's folder, readable by all.
        cases.push_back({"other-user.tbl", 0,
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read});
    }
    const Bytes old = Random(led::kImageSize + 100, 8);
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        Put(path, old);
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner == 0 ? 0 : kNoGroup), 0);
        }
        fs::permissions(path, c.mode);
        const Identity before = IdentityOf(path);

        const std::string said =
            AsOrdinaryUser([&] { return SaveText(path, ImageOf(Random(led::kImageSize, 9))); });
        EXPECT_EQ(said, path.string() + ": Permission denied") << c.name;
        EXPECT_EQ(IdentityOf(path), before) << c.name;
        EXPECT_EQ(Slurp(path), old) << c.name;
    }
    std::vector<std::string> names;
    for (const Case& c : cases) {
        names.push_back(c.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Entries(), names) << "nothing left beside them";
}

// The folder's permission is not the file's: a file the user may write is saved
// in a folder the user may not write, and no new file appears there.
TEST_F(TableFileTest, ReadOnlyFolderTakesASaveOverAWritableFileOnly) {
    const Bytes old = Random(led::kImageSize, 4);
    Put(dir / "t.tbl", old);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((dir / "t.tbl").c_str(), kNobody, kNoGroup), 0);
        ASSERT_EQ(::chown(dir.c_str(), kNobody, kNoGroup), 0);
    }
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const led::Image image = ImageOf(Random(led::kImageSize, 10));
    const Identity before = IdentityOf(dir / "t.tbl");

    const std::string said = AsOrdinaryUser(
        [&] { return SaveText(dir / "t.tbl", image) + "|" + SaveText(dir / "new.tbl", image); });
    EXPECT_EQ(said, "ok|" + (dir / "new.tbl").string() + ": Permission denied");
    EXPECT_EQ(Slurp(dir / "t.tbl"), Bytes(image.begin(), image.end()));
    EXPECT_EQ(IdentityOf(dir / "t.tbl").inode, before.inode);
    EXPECT_EQ(Entries(), std::vector<std::string>{"t.tbl"});
}

// The file-size limit makes the system take fewer bytes than asked, for root too:
// the part written is put back, and a new file that could not be written whole
// is not left behind.
TEST_F(TableFileTest, ShortWriteLeavesTheOldFile) {
    const Bytes old = Random(led::kImageSize + 3000, 5);
    Put(dir / "t.tbl", old);
    const Identity before = IdentityOf(dir / "t.tbl");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string over = SaveText(dir / "t.tbl", led::StartImage());
    const std::string fresh = SaveText(dir / "new.tbl", led::StartImage());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(over, (dir / "t.tbl").string() + ": File too large");
    EXPECT_EQ(fresh, (dir / "new.tbl").string() + ": File too large");
    EXPECT_EQ(Slurp(dir / "t.tbl"), old);
    EXPECT_EQ(IdentityOf(dir / "t.tbl"), before);
    EXPECT_EQ(Entries(), std::vector<std::string>{"t.tbl"});
}

// Only the table's bytes are written, however long the tail: the tail's data and
// holes stay, and so do the inode and the disk the file takes. A tail of a
// gibibyte costs nothing here because nothing of it is copied.
TEST_F(TableFileTest, SaveOverALongSparseFileKeepsItsTailAndHoles) {
    const fs::path path = dir / "sparse.tbl";
    const Bytes head = Random(led::kImageSize, 11);
    const Bytes marks = Random(4096, 12);
    constexpr off_t kSize = off_t{1} << 30;
    constexpr off_t kMarkAt = kSize / 2;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::pwrite(fd, marks.data(), marks.size(), kMarkAt),
                  static_cast<ssize_t>(marks.size()));
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        ::close(fd);
    }
    const Identity before = IdentityOf(path);

    const led::Image image = ImageOf(Random(led::kImageSize, 13));
    EXPECT_EQ(SaveText(path, image), "ok");
    EXPECT_EQ(IdentityOf(path), before);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Bytes readBack(led::kImageSize);
    EXPECT_EQ(::pread(fd, readBack.data(), readBack.size(), 0),
              static_cast<ssize_t>(readBack.size()));
    EXPECT_EQ(readBack, Bytes(image.begin(), image.end()));
    Bytes middle(marks.size());
    EXPECT_EQ(::pread(fd, middle.data(), middle.size(), kMarkAt),
              static_cast<ssize_t>(middle.size()));
    EXPECT_EQ(middle, marks);
    // The hole after the table is still a hole.
    EXPECT_LT(::lseek(fd, static_cast<off_t>(led::kImageSize), SEEK_HOLE), kMarkAt);
    ::close(fd);
}

// Mounts a small filesystem of its own on mountPoint, in a mount namespace of
// this (child) process only; false where the system allows neither root's nor a
// user namespace's mounts.
bool MountSmallDisk(const fs::path& mountPoint) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        auto put = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
        put("/proc/self/setgroups", "deny");
        put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    // Private, so the mount never shows outside this process.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") == 0;
}

// On a full disk a save is refused before a byte changes, unless the table's
// blocks are already the file's: then it succeeds, as nothing new is needed.
TEST_F(TableFileTest, FullDiskRefusesBeforeChangingAByte) {
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    const Bytes old = Random(led::kImageSize, 14);
    const led::Image image = ImageOf(Random(led::kImageSize, 15));
    const led::test::ChildRun run = led::test::RunInChild(
        [&] {
            if (!MountSmallDisk(disk)) {
                ::_exit(77);
            }
            Put(disk / "whole.tbl", old);
            Put(disk / "short.tbl", Bytes(old.begin(), old.begin() + 100));
            // A table whose head is a hole: its blocks are not there yet.
            const int sparse = ::open((disk / "hole.tbl").c_str(), O_WRONLY | O_CREAT, 0644);
            const bool holeMade = sparse >= 0 && ::ftruncate(sparse, 8192) == 0;
            ::close(sparse);
            // Fill the disk.
            const int filler = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
            const Bytes block(4096, 0xAA);
            while (::write(filler, block.data(), block.size()) > 0) {
            }
            const bool full = errno == ENOSPC;
            ::close(filler);
            std::ostringstream out;
            out << (holeMade && full ? "" : "not prepared\n");
            for (const char* name : {"whole.tbl", "short.tbl", "hole.tbl"}) {
                const fs::path path = disk / name;
                const Identity before = IdentityOf(path);
                const Bytes content = Slurp(path);
                const std::string said = SaveText(path, image);
                const bool same = IdentityOf(path) == before && Slurp(path) == content;
                const bool saved = IdentityOf(path).inode == before.inode &&
                                   Slurp(path) == Bytes(image.begin(), image.end());
                out << name << ": " << said
                    << (said == "ok" ? (saved ? "" : " (wrong)") : (same ? "" : " (changed)"))
                    << "\n";
            }
            out << "new.tbl: " << SaveText(disk / "new.tbl", image) << "\n";
            std::error_code ec;
            out << "left: " << fs::exists(disk / "new.tbl", ec) << "\n";
            return out.str();
        },
        false);
    if (run.status == 77) {
        GTEST_SKIP() << "this system lets a test mount no filesystem of its own";
    }
    ASSERT_EQ(run.status, 0);
    const std::string& text = run.text;
    const std::string full = ": No space left on device";
    EXPECT_EQ(text, "whole.tbl: ok\n"
                    "short.tbl: " +
                        (disk / "short.tbl").string() + full + "\n" +
                        "hole.tbl: " + (disk / "hole.tbl").string() + full + "\n" +
                        "new.tbl: " + (disk / "new.tbl").string() + full + "\n" + "left: 0\n");
}

// When the system cannot confirm that the table reached the disk (fsync or close
// fails: a dying disk, a lost share), the save is a failure and the file holds
// what the reason says: the old table put back, or the new one where it had
// already reached the disk. A new file is removed. Saved onto failfs, a FUSE
// filesystem whose fsync and close fail by the file's name.
TEST_F(TableFileTest, AFlushThatFailsIsUndoneOrSaysWhatTheFileHolds) {
#ifndef LEDPROG_FAILFS_PATH
    GTEST_SKIP() << "built without FUSE";
#else
    const fs::path backing = dir / "backing";
    const fs::path mount = dir / "mount";
    fs::create_directory(backing);
    fs::create_directory(mount);
    const Bytes old = Random(led::kImageSize + 50, 21);
    const led::Image image = ImageOf(Random(led::kImageSize, 22));
    // An existing file keeps its tail.
    Bytes fresh(image.begin(), image.end());
    fresh.insert(fresh.end(), old.begin() + led::kImageSize, old.end());
    for (const char* name : {"fsync-fails-once.tbl", "fsync-fails.tbl", "close-fails.tbl"}) {
        Put(backing / name, old);
    }
    const led::test::ChildRun run = led::test::RunInChild(
        [&] {
            // A mount namespace of its own: the filesystem never shows outside it.
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                ::_exit(77);
            }
            int ready[2];
            if (::pipe(ready) != 0) {
                ::_exit(77);
            }
            const pid_t fs = ::fork();
            if (fs == 0) {
                ::close(ready[0]);
                const std::string fd = std::to_string(ready[1]);
                ::setenv("FAILFS_READY_FD", fd.c_str(), 1);
                ::execl(LEDPROG_FAILFS_PATH, "failfs", backing.c_str(), mount.c_str(),
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(ready[1]);
            char byte = 0;
            const bool mounted = ::read(ready[0], &byte, 1) == 1;
            ::close(ready[0]);
            if (!mounted) {
                ::waitpid(fs, nullptr, 0);
                ::_exit(77); // no FUSE here
            }
            std::ostringstream out;
            const auto bytesOf = [&](const char* name) {
                const Bytes now = Slurp(backing / name);
                const bool whole = now.size() == led::kImageSize;
                return now == old ? "old"
                       : now == fresh ||
                               (whole && std::equal(now.begin(), now.end(), image.begin()))
                           ? "new"
                           : "other";
            };
            for (const char* name : {"fsync-fails-once.tbl", "fsync-fails.tbl", "close-fails.tbl",
                                     "fsync-fails-new.tbl"}) {
                std::string said = SaveText(mount / name, image);
                const std::string path = (mount / name).string();
                if (said.rfind(path, 0) == 0) {
                    said.replace(0, path.size(), "PATH");
                }
                std::error_code ec;
                out << name << ": " << said << " -> "
                    << (fs::exists(backing / name, ec) ? bytesOf(name) : "none") << "\n";
            }
            ::umount2(mount.c_str(), MNT_DETACH);
            ::kill(fs, SIGTERM);
            ::waitpid(fs, nullptr, 0);
            return out.str();
        },
        false);
    if (run.status == 77) {
        GTEST_SKIP() << "this system mounts no FUSE filesystem for a test";
    }
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.text,
              "fsync-fails-once.tbl: PATH: Input/output error (the old table was put back) -> old\n"
              "fsync-fails.tbl: PATH: Input/output error (the old table was put back, but the "
              "system could not confirm it on the disk either: Input/output error) -> old\n"
              "close-fails.tbl: PATH: Input/output error (the new table had reached the disk "
              "before the file could not be closed) -> new\n"
              "fsync-fails-new.tbl: PATH: Input/output error -> none\n");
#endif
}

TEST_F(TableFileTest, SaveKeepsPermissionsAndFollowsLinks) {
    const fs::path real = dir / "real.tbl";
    Put(real, Bytes(led::kImageSize, 0));
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.tbl", dir / "link.tbl"); // relative, as users make them

    const led::Image image = ImageOf(Random(led::kImageSize, 6));
    ASSERT_TRUE(led::WriteTableFile(dir / "link.tbl", image).ok);
    EXPECT_TRUE(fs::is_symlink(dir / "link.tbl"));
    EXPECT_EQ(Slurp(real), Bytes(image.begin(), image.end()));
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(TableFileTest, NewFileGetsTheOrdinaryMode) {
    const mode_t mask = ::umask(027);
    const bool ok = led::WriteTableFile(dir / "new.tbl", led::StartImage()).ok;
    ::umask(mask);
    ASSERT_TRUE(ok);
    EXPECT_EQ(fs::status(dir / "new.tbl").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The copy for a sibling model, against the list of fields it must take.
TEST(CopyCapcodeAndFrequency, TakesOnlyTheListedFieldsAndRestampsTheModel) {
    // Every source byte differs from the target's, so each wrong byte shows.
    led::Image target = ImageOf(Random(led::kImageSize, 7));
    const led::Image before = target;
    led::Image source;
    std::transform(before.begin(), before.end(), source.begin(),
                   [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
    led::CopyCapcodeAndFrequency(target, source);

    auto inRange = [](std::size_t o, std::size_t first, std::size_t last) {
        return o >= first && o <= last;
    };
    const std::string model("SIGN  V02.40\0", 13);
    for (std::size_t o = 0; o < led::kImageSize; ++o) {
        const bool copied = o == 0x00B || inRange(o, 0x00C, 0x013) || o == 0x032 ||
                            inRange(o, 0x062, 0x063) || inRange(o, 0x0A0, 0x0DF) || o == 0x1F3 ||
                            o == 0x83A;
        if (inRange(o, 0x84A, 0x856)) {
            EXPECT_EQ(target[o], static_cast<std::uint8_t>(model[o - 0x84A])) << std::hex << o;
        } else if (copied) {
            EXPECT_EQ(target[o], source[o]) << std::hex << o;
        } else {
            EXPECT_EQ(target[o], before[o]) << std::hex << o;
        }
    }
    EXPECT_TRUE(led::IsOwnModel(target));
}

} // namespace

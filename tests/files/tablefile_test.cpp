#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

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

TEST_F(TableFileTest, ReadOnlyFolderRefusesTheSave) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: permission bits do not stop root's writes "
                        "(the folder-is-a-file and file-size-limit cases cover failures)";
    }
    const Bytes old = Random(led::kImageSize, 4);
    Put(dir / "t.tbl", old);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const led::TableWrite written = led::WriteTableFile(dir / "t.tbl", led::StartImage());
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.reason, (dir / "t.tbl").string() + ": Permission denied");
    EXPECT_EQ(Slurp(dir / "t.tbl"), old);
}

// The file-size limit makes the system take fewer bytes than asked, for root too:
// the short write is reported and the old table stays whole.
TEST_F(TableFileTest, ShortWriteLeavesTheOldFile) {
    const Bytes old = Random(led::kImageSize, 5);
    Put(dir / "t.tbl", old);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const led::TableWrite written = led::WriteTableFile(dir / "t.tbl", led::StartImage());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.reason,
              (dir / "t.tbl").string() + ": File too large (1000 of 4100 bytes written)");
    EXPECT_EQ(Slurp(dir / "t.tbl"), old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"t.tbl"});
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

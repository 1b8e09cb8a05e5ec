// SPDX-License-Identifier: GPL-3.0-or-later
// Table files on Windows: Windows paths, the save in place with its refusals, and
// files other programs hold.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tablefile.h"

namespace {

namespace fs = std::filesystem;

// Builds a table image whose bytes run seed, seed+7, seed+14 and on, wrapping past 255, so seed 3
// gives 3, 10, 17 at indexes 0 to 2. Each test's image therefore differs from the filler bytes of
// the files it replaces.
led::Image Pattern(std::uint8_t seed) {
    led::Image image{};
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return image;
}

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty vector, so a
// comparison fails instead of throwing.
std::vector<std::uint8_t> Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes exactly these bytes and truncates anything older, so a test sets the file's size to the
// byte.
void Put(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Filled(std::size_t size, std::uint8_t value) {
    return std::vector<std::uint8_t>(size, value);
}

class WindowsTableFile : public ::testing::Test {
  protected:
    // The process id and the test's name keep runs and tests in folders of their own. remove_all
    // clears what an aborted earlier run left before the folder is made again.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ledprog-" + std::to_string(::GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Attributes are reset first because a read-only file, as one test makes, would stop
    // remove_all. The error_code overloads keep teardown from throwing.
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
};

TEST_F(WindowsTableFile, DriveLetterPathsWithEitherSlashNameTheSameFile) {
    // temp_directory_path gives "C:\users\...\Temp\": a drive letter and backslashes.
    const fs::path back = dir_ / "table.tbl";
    // Characters 1 and 2 must be ":\", proving a drive-letter path with backslashes, so the
    // forward-slash copy really names the file another way.
    ASSERT_EQ(back.string().substr(1, 2), ":\\");
    std::string forward = back.string();
    std::replace(forward.begin(), forward.end(), '\\', '/');

    const led::Image image = Pattern(3);
    const led::TableWrite written = led::WriteTableFile(back, image);
    ASSERT_TRUE(written.ok) << written.reason;
    const led::TableRead read = led::ReadTableFile(forward);
    ASSERT_TRUE(read.ok) << read.reason;
    EXPECT_EQ(read.data, image);
    // A new file is exactly one table long.
    EXPECT_EQ(fs::file_size(back), led::kImageSize);
}

TEST_F(WindowsTableFile, SaveInPlaceKeepsTheTailOfALongerFile) {
    const fs::path path = dir_ / "long.tbl";
    // The old file is 900 bytes longer than a table, filled with 0x5A. After the save, the first
    // kImageSize bytes are the image, and the size and the 900-byte tail are unchanged, so the
    // save neither truncates nor rewrites past the table.
    std::vector<std::uint8_t> old = Filled(led::kImageSize + 900, 0x5A);
    Put(path, old);
    const led::Image image = Pattern(9);
    const led::TableWrite written = led::WriteTableFile(path, image);
    ASSERT_TRUE(written.ok) << written.reason;
    const std::vector<std::uint8_t> now = Bytes(path);
    ASSERT_EQ(now.size(), old.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), now.begin()));
    EXPECT_TRUE(std::all_of(now.begin() + led::kImageSize, now.end(),
                            [](std::uint8_t b) { return b == 0x5A; }));
}

TEST_F(WindowsTableFile, SaveInPlaceGrowsAShorterFileToTheTable) {
    const fs::path path = dir_ / "short.tbl";
    // A 100-byte file of 0x11 must end up as exactly the table's bytes, grown to full size with
    // none of the old bytes left.
    Put(path, Filled(100, 0x11));
    const led::Image image = Pattern(1);
    const led::TableWrite written = led::WriteTableFile(path, image);
    ASSERT_TRUE(written.ok) << written.reason;
    const std::vector<std::uint8_t> now = Bytes(path);
    EXPECT_EQ(now, std::vector<std::uint8_t>(image.begin(), image.end()));
}

TEST_F(WindowsTableFile, AReadOnlyFileIsRefusedAndLeftAsItWas) {
    const fs::path path = dir_ / "locked.tbl";
    const std::vector<std::uint8_t> old = Filled(led::kImageSize, 0x22);
    Put(path, old);
    // SetFileAttributesW returns nonzero on success.
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const led::TableWrite written = led::WriteTableFile(path, Pattern(4));
    EXPECT_FALSE(written.ok);
    // The refusal must name the path followed by ": ", and the content must stay as it was.
    EXPECT_NE(written.reason.find(path.string() + ": "), std::string::npos) << written.reason;
    EXPECT_EQ(Bytes(path), old);
}

TEST_F(WindowsTableFile, AFileAnotherProgramWritesIsRefusedAndLeftAsItWas) {
    const fs::path path = dir_ / "held.tbl";
    const std::vector<std::uint8_t> old = Filled(led::kImageSize, 0x33);
    Put(path, old);
    // Another program holds it open for writing and lets nobody else write.
    const HANDLE other = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // The other handle grants only FILE_SHARE_READ, so any open for writing is refused while it is
    // held. It is closed before the checks so that teardown can delete the file.
    const led::TableWrite written = led::WriteTableFile(path, Pattern(5));
    ::CloseHandle(other);
    EXPECT_FALSE(written.ok);
    EXPECT_FALSE(written.reason.empty());
    EXPECT_EQ(Bytes(path), old);
}

TEST_F(WindowsTableFile, ANewFileIsCreatedWhole) {
    const fs::path path = dir_ / "new.tbl";
    const led::Image image = Pattern(6);
    const led::TableWrite written = led::WriteTableFile(path, image);
    ASSERT_TRUE(written.ok) << written.reason;
    EXPECT_EQ(Bytes(path), std::vector<std::uint8_t>(image.begin(), image.end()));
}

TEST_F(WindowsTableFile, ASaveIntoAMissingFolderFailsAndLeavesNothing) {
    // The folder "absent" is never made, so the save must fail and must create neither folder nor
    // file.
    const fs::path path = dir_ / "absent" / "new.tbl";
    const led::TableWrite written = led::WriteTableFile(path, Pattern(6));
    EXPECT_FALSE(written.ok);
    EXPECT_FALSE(written.reason.empty());
    EXPECT_FALSE(fs::exists(path));
}

// An empty bytes field with folder false stands for a zero-byte file. With folder true, bytes are
// ignored and a folder is made under the name.
struct Refusal {
    const char* name;
    std::vector<std::uint8_t> bytes; // the file's content; nothing: a folder
    bool folder;
    const char* reasonPart;
};

TEST_F(WindowsTableFile, ReadingRefusesWhatHoldsNoTable) {
    // 4099 is one byte short of the 4100 bytes the reason gives as a table's size.
    const std::vector<Refusal> cases = {
        {"short.tbl", Filled(4099, 1), false, "4099 bytes; a table file holds 4100 bytes"},
        {"empty.tbl", {}, false, "0 bytes; a table file holds 4100 bytes"},
        {"folder.tbl", {}, true, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / c.name;
        if (c.folder) {
            fs::create_directory(path);
        } else {
            Put(path, c.bytes);
        }
        const led::TableRead read = led::ReadTableFile(path);
        EXPECT_FALSE(read.ok);
        EXPECT_NE(read.reason.find(c.reasonPart), std::string::npos) << read.reason;
        // A refused read leaves data as an all-zero image, not a partial one.
        EXPECT_EQ(read.data, led::Image{});
    }
}

TEST_F(WindowsTableFile, ADeviceIsNoTableFile) {
    // NUL opens like a file but is a character device.
    const led::TableRead read = led::ReadTableFile("NUL");
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.reason.find("not a regular file"), std::string::npos) << read.reason;
}

TEST_F(WindowsTableFile, AMissingFileNamesThePath) {
    const fs::path path = dir_ / "missing.tbl";
    const led::TableRead read = led::ReadTableFile(path);
    EXPECT_FALSE(read.ok);
    // rfind with position 0 tests that the reason begins with the path and ": ".
    EXPECT_EQ(read.reason.rfind(path.string() + ": ", 0), 0u) << read.reason;
}

TEST_F(WindowsTableFile, AFolderIsNoPlaceToSave) {
    const fs::path path = dir_ / "folder.tbl";
    fs::create_directory(path);
    // The save is refused, and the folder must still be a folder afterwards.
    const led::TableWrite written = led::WriteTableFile(path, Pattern(2));
    EXPECT_FALSE(written.ok);
    EXPECT_TRUE(fs::is_directory(path));
}

} // namespace

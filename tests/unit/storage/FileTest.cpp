/*
 * Runs BFile through its open modes, its position and size handling and its failure results,
 * reading the file back separately to see what reached the disc. Open modes are tested from a
 * table, one file per row. The remaining tests keep one object through a chain of calls in which
 * each expected position or size follows from the step before.
 */
#include <File.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "StorageTestSupport.h"

using storage_test::PathExists;
using storage_test::Permissions;
using storage_test::ReadRaw;
using storage_test::WriteRaw;

namespace {

// One row: how the file is opened, what is there beforehand, and what must come of it.
struct OpenCase {
    const char* label;
    uint32 mode;
    bool fileExists;
    // The result expected from InitCheck after the constructor has tried to open the file.
    status_t status;
    const char* contentsAfterWritingXY; // null: nothing may be written
};

// Every file starts as "old" when it exists; then "XY" is written once.
TEST(FileTest, OpenModes) {
    // Writing does not erase by itself: "XY" over "old" from the start leaves "XYd", and at the
    // end gives "oldXY". Just the erase flag empties the body first. Creating needs its own flag,
    // so write only on a missing file fails.
    const OpenCase cases[] = {
        {"read only", B_READ_ONLY, true, B_OK, nullptr},
        {"read only, missing", B_READ_ONLY, false, B_ENTRY_NOT_FOUND, nullptr},
        {"read-write overwrites from the start", B_READ_WRITE, true, B_OK, "XYd"},
        {"write only, missing", B_WRITE_ONLY, false, B_ENTRY_NOT_FOUND, nullptr},
        {"write and create", B_WRITE_ONLY | B_CREATE_FILE, false, B_OK, "XY"},
        {"create keeps the body", B_READ_WRITE | B_CREATE_FILE, true, B_OK, "XYd"},
        {"erase", B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE, true, B_OK, "XY"},
        {"append", B_WRITE_ONLY | B_CREATE_FILE | B_OPEN_AT_END, true, B_OK, "oldXY"},
        {"append, missing", B_WRITE_ONLY | B_CREATE_FILE | B_OPEN_AT_END, false, B_OK, "XY"},
        {"fail if exists", B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS, true, B_FILE_EXISTS,
         nullptr},
        {"fail if exists, missing", B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS, false, B_OK,
         "XY"},
    };
    std::string folder = zabo::test::MakeTempDir("modes");
    int index = 0;
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A numbered name per row keeps one case from finding the file of another.
        std::string path = folder + "/file" + std::to_string(index++);
        if (c.fileExists) {
            WriteRaw(path, "old");
        }
        BFile file(path.c_str(), c.mode);
        EXPECT_EQ(file.InitCheck(), c.status);
        if (c.contentsAfterWritingXY) {
            EXPECT_TRUE(file.IsWritable());
            EXPECT_EQ(file.Write("XY", 2), 2);
            // Read while the BFile is still open, so the bytes must have reached the file without
            // waiting for it to be closed.
            EXPECT_EQ(ReadRaw(path), c.contentsAfterWritingXY);
            // The mode is checked just for files BFile created, as an existing file keeps the
            // permissions it already had.
            if (!c.fileExists) {
                EXPECT_EQ(Permissions(path), 0600u);
            }
        } else if (c.status == B_OK) {
            EXPECT_FALSE(file.IsWritable());
            // Any negative result will do, since the point is that the write is refused and "old"
            // stays.
            EXPECT_LT(file.Write("XY", 2), 0);
            EXPECT_EQ(ReadRaw(path), "old");
        } else if (!c.fileExists) {
            // A failed open must not leave an empty file behind.
            EXPECT_FALSE(PathExists(path));
        }
    }
}

// The steps build on one another: the 11 bytes written first fix all later positions and sizes.
TEST(FileTest, ReadWriteSeekAndSize) {
    std::string path = zabo::test::MakeTempDir("rw") + "/data";
    BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_TRUE(file.IsReadable());
    EXPECT_EQ(file.Write("hello world", 11), 11);
    EXPECT_EQ(file.Position(), 11);

    char buffer[16] = {};
    EXPECT_EQ(file.Seek(6, SEEK_SET), 6);
    // Asks for 16 bytes but from position 6 just 5 of the 11 remain, so a short count is normal.
    // The next read starts at the end and returns 0, not an error.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
    // 5 back from the end at 11 is 6. The rejected seek after it must not move the position, which
    // is still 6 further down.
    EXPECT_EQ(file.Seek(-5, SEEK_END), 6);
    EXPECT_EQ(file.Seek(0, 99), B_BAD_VALUE);

    EXPECT_EQ(file.WriteAt(0, "J", 1), 1);
    EXPECT_EQ(file.ReadAt(0, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "Jello");
    EXPECT_EQ(file.Position(), 6); // positional calls leave the position alone

    off_t size = 0;
    EXPECT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 11);
    EXPECT_EQ(file.SetSize(5), B_OK);
    EXPECT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 5);
    // Shrinking to 5 drops the tail and keeps the start, including the "J" put there by WriteAt.
    EXPECT_EQ(ReadRaw(path), "Jello");
    EXPECT_EQ(file.SetSize(-1), B_BAD_VALUE);
}

// A folder is refused even for reading, with an error that names the cause.
TEST(FileTest, RefusesFoldersAndUnsetUse) {
    std::string folder = zabo::test::MakeTempDir("dirfile");
    BFile file(folder.c_str(), B_READ_ONLY);
    EXPECT_EQ(file.InitCheck(), B_IS_A_DIRECTORY);

    // An object that was not opened answers each call with B_NO_INIT, so this differs from an open
    // that failed.
    BFile unset;
    char buffer[4];
    EXPECT_EQ(unset.Read(buffer, sizeof buffer), B_NO_INIT);
    EXPECT_EQ(unset.Write(buffer, sizeof buffer), B_NO_INIT);
    EXPECT_EQ(unset.Seek(0, SEEK_SET), B_NO_INIT);
    off_t size;
    EXPECT_EQ(unset.GetSize(&size), B_NO_INIT);
}

// Opening a pipe for reading normally waits until someone opens it for writing. Nobody does here,
// so a blocking open would stop the test run at this point. The same is asked of BNode.
TEST(FileTest, OpeningAFifoDoesNotHang) {
    std::string path = zabo::test::MakeTempDir("fifo") + "/pipe";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    BFile file(path.c_str(), B_READ_ONLY);
    EXPECT_EQ(file.InitCheck(), B_OK);
    BNode node(path.c_str());
    EXPECT_EQ(node.InitCheck(), B_OK);
}

} // namespace

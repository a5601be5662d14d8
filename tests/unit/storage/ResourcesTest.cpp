/*
 * Checks that resources embedded in the test program can be read back through BResources by type
 * together with an id, a name or an index. The expected bytes come from fixture files read with
 * plain POSIX calls. Two tests use the object from ApplicationResources; the last builds
 * BResources from files, and finds the resources through the program's own executable but not
 * through an ordinary file.
 */
#include <Resources.h>

#include <EntryRef.h>
#include <File.h>
#include <TypeConstants.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "StorageTestSupport.h"

using storage_test::ReadRaw;

namespace {

// A fixture that can't be opened gives "<missing>", so it shows up as a difference in the
// comparison.
std::string Fixture(const char* name) {
    return ReadRaw(std::string(STORAGE_FIXTURES) + "/" + name);
}

// The resources come from a static library the test program never calls.
TEST(ResourcesTest, HandsOutTheEmbeddedBytes) {
    BResources* resources = zplatform::ApplicationResources();
    ASSERT_NE(resources, nullptr);
    ASSERT_EQ(resources->InitCheck(), B_OK);

    struct Case {
        type_code type;
        int32 id;
        const char* name;
        const char* fixture;
    };
    const Case cases[] = {
        {B_RAW_TYPE, 42, "all bytes", "all-bytes.bin"},
        {B_RAW_TYPE, -7, "", "empty.bin"},
        {'TEXT', 1, "greeting", "greeting.txt"},
        {'TEXT', 2, "greeting again", "greeting.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::string expected = Fixture(c.fixture);
        // Not a size taken from a fixture: if LoadResource left it alone, the comparison below
        // would use 99 bytes.
        size_t size = 99;
        const void* data = resources->LoadResource(c.type, c.id, &size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(data), size), expected);
        EXPECT_TRUE(resources->HasResource(c.type, c.id));

        const char* name = nullptr;
        size_t length = 0;
        EXPECT_TRUE(resources->GetResourceInfo(c.type, c.id, &name, &length));
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(length, expected.size());

        void* copy = resources->FindResource(c.type, c.id, &size);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(copy), size), expected);
        // FindResource hands out a copy that the caller must free; the pointer from LoadResource
        // is not freed.
        free(copy);
    }

    size_t size = 0;
    EXPECT_EQ(resources->LoadResource(B_RAW_TYPE, 43, &size), nullptr);
    EXPECT_FALSE(resources->HasResource(B_RAW_TYPE, 43));
    // Type and id count together: 42 exists, but only under B_RAW_TYPE.
    EXPECT_FALSE(resources->HasResource('TEXT', 42));
    EXPECT_NE(resources->LoadResource('TEXT', "greeting", &size), nullptr);
    EXPECT_FALSE(resources->HasResource('TEXT', "nothing"));
}

TEST(ResourcesTest, EnumeratesInTypeAndIdOrder) {
    BResources* resources = zplatform::ApplicationResources();
    type_code type;
    int32 id;
    const char* name;
    size_t length;
    std::string seen;
    for (int32 i = 0; resources->GetResourceInfo(i, &type, &id, &name, &length); ++i) {
        seen += std::to_string(id) + " ";
    }
    EXPECT_EQ(seen, "-7 42 1 2 "); // 'RAWT' sorts before 'TEXT'
    // The index counts from 0 within the type, so 1 gives the second 'TEXT' resource and 2 is past
    // the end.
    EXPECT_TRUE(resources->GetResourceInfo('TEXT', 1, &id, &name, &length));
    EXPECT_EQ(id, 2);
    EXPECT_FALSE(resources->GetResourceInfo('TEXT', 2, &id, &name, &length));
}

TEST(ResourcesTest, OnlyTheRunningProgramHasResources) {
    entry_ref self;
    ASSERT_EQ(zplatform::GetExecutableRef(&self), B_OK);
    BFile executable(&self, B_READ_ONLY);
    BResources fromFile(&executable);
    EXPECT_EQ(fromFile.InitCheck(), B_OK);
    EXPECT_TRUE(fromFile.HasResource(B_RAW_TYPE, 42));

    std::string other = zabo::test::MakeTempDir("res") + "/plain";
    storage_test::WriteRaw(other, "no resources here");
    BFile plain(other.c_str(), B_READ_ONLY);
    BResources none(&plain);
    EXPECT_NE(none.InitCheck(), B_OK);
    size_t size;
    EXPECT_EQ(none.LoadResource(B_RAW_TYPE, 42, &size), nullptr);
    EXPECT_FALSE(BResources().HasResource(B_RAW_TYPE, 42));
}

} // namespace

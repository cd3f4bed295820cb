// A file written in pieces replaces the old one only once it is whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "common/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace quilmera {
namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST(AtomicFileWriter, TheOldContentStaysUntilTheNewIsCommitted) {
    test::TempDir dir;
    auto file = dir.path() / "copie.md";
    ASSERT_TRUE(write_file_atomically(file, "ancien\n"));

    {
        auto writer = AtomicFileWriter::create(file, 0644);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->write("nou"));
        ASSERT_TRUE(writer->write("veau\n"));
        EXPECT_EQ(writer->size(), 8u);
        EXPECT_EQ(contents(file), "ancien\n");
        auto beside = entries(dir.path());
        EXPECT_EQ(beside.size(), 2u);  // the old file and the one being written
        // The one being written is known for what it is, should a crash leave it.
        beside.erase("copie.md");
        EXPECT_TRUE(is_atomic_write_temporary(*beside.begin())) << *beside.begin();
        auto stamp = writer->commit();
        ASSERT_TRUE(stamp);
        EXPECT_EQ(*stamp, *file_stamp(file));  // the file in place, as it was written
        EXPECT_FALSE(writer->write("trop tard"));
    }
    EXPECT_EQ(contents(file), "nouveau\n");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"copie.md"});
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_write,
              std::filesystem::perms::none);

    // Given up half way (a failed read, an error): the old file is untouched
    // and nothing is left beside it.
    {
        auto writer = AtomicFileWriter::create(file, 0644);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->write("à moitié"));
    }
    EXPECT_EQ(contents(file), "nouveau\n");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"copie.md"});

    // A folder that is gone: the error names the file.
    auto lost = AtomicFileWriter::create(dir.path() / "absent" / "x.md");
    ASSERT_FALSE(lost);
    EXPECT_NE(lost.error().find("x.md"), std::string::npos) << lost.error();
}

TEST(AtomicFileWriter, OnlyTheFormOfItsNewFilesIsTakenForOne) {
    const std::pair<const char*, bool> cases[] = {
        {".quilmera-QJZN03", true},
        {".quilmera-a1B2c3", true},
        {".quilmera-QJZN0", false},               // five letters
        {".quilmera-QJZN034", false},             // seven
        {".quilmera-QJ.N03", false},              // not a letter or digit
        {"quilmera-QJZN03", false},               // no leading dot
        {"x.quilmera-QJZN03", false},
        {"Chat 155 (000155).md.QJZN03", false},   // a name people give their files
        {"Client 7 (000007).md.backup", false},
        {"notes.txt", false},
    };
    for (const auto& [name, temporary] : cases) EXPECT_EQ(is_atomic_write_temporary(name), temporary) << name;
}

}  // namespace
}  // namespace quilmera

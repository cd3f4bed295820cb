// A file written in pieces replaces the old one only once it is whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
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
        EXPECT_EQ(atomic_write_target(*beside.begin()), std::optional<std::string_view>("copie.md"));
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
    const std::pair<const char*, std::optional<std::string_view>> cases[] = {
        {"Chat 155 (000155).md.QJZN03", "Chat 155 (000155).md"},
        {"a.md.a1B2c3", "a.md"},
        {"a.md.QJZN0", std::nullopt},     // five letters
        {"a.md.QJZN034", std::nullopt},   // seven
        {"a.md.QJ-N03", std::nullopt},    // not a letter or digit
        {"a.md_QJZN03", std::nullopt},    // no dot
        {".QJZN03", std::nullopt},        // no target
        {"notes.txt", std::nullopt},
    };
    for (const auto& [name, target] : cases) EXPECT_EQ(atomic_write_target(name), target) << name;
}

}  // namespace
}  // namespace quilmera

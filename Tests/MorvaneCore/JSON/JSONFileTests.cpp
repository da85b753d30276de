/*
 * Holds JSONFile to the plain steps it stands for: reading must give the value or error of reading
 * the bytes and then parsing them, and writing must leave exactly the serialized text on disk. The
 * fixture gives each test its own directory object, and its write helper replaces a file of the
 * same name, so one path is read with different contents in turn.
 */
#include "MorvaneCore/JSON/JSONFile.h"
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "Support/TemporaryDirectory.h"

#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

class JSONFileTests : public ::testing::Test {
protected:
    testing::TemporaryDirectory directory;

    std::filesystem::path write(const std::string& name, std::string_view contents) {
        const std::filesystem::path path = directory.path() / name;
        FileSystem::writeFileAtomically(path, contents, FileSystem::Durability::fast);
        return path;
    }
};

TEST_F(JSONFileTests, ReadsAsParseDoesWhateverTheSizeAndOrder) {
    // About 1.4 MB of text. Each entry adds a comma, so a final null closes the array without a
    // trailing comma, which the parser refuses.
    std::string big = "[";
    for (int i = 0; i < 100'000; ++i) {
        big += "\"entry/" + std::to_string(i) + "\",";
    }
    big += "null]";
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        {"small object", R"( {"b":[1,2.5,"x\/y"],"a":{"c":null}} )"},
        {"large document after a small one", big},
        {"small one after a large one", "\"\\u00e9\""},
        {"scalar at the very end", "12345678901234567890"},
        {"empty array", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JSONFile::read(write("doc.json", c.contents)), JSONValue::parse(c.contents));
    }
}

TEST_F(JSONFileTests, FailsWithFileErrorOrJSONErrorLikeReadingThenParsing) {
    write("file", "{}");
    std::filesystem::create_directory(directory.path() / "dir");
    struct FileCase {
        const char* name;
        std::filesystem::path path;
        int errorNumber;
    };
    const FileCase fileCases[] = {
        {"missing", directory.path() / "missing.json", ENOENT},
        {"directory", directory.path() / "dir", EISDIR},
        {"below a file", directory.path() / "file" / "x.json", ENOTDIR},
    };
    for (const FileCase& c : fileCases) {
        SCOPED_TRACE(c.name);
        try {
            JSONFile::read(c.path);
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.errorNumber(), c.errorNumber);
            // The expected message is whatever readFile gives for the same path; if readFile did
            // not throw, this would stay empty and the comparison would fail.
            std::string expected;
            try {
                FileSystem::readFile(c.path);
            } catch (const FileError& readError) {
                expected = readError.what();
            }
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
    for (std::string_view contents : {"", "{", "[1] 2", "\"\xFF\"", "{\"a\":1,}", "\"a\nb\""}) {
        SCOPED_TRACE(std::string(contents));
        const std::filesystem::path path = write("bad.json", contents);
        // Parsing the text directly proves that it is bad in itself. The file exists, so reading
        // it must raise JSONError and not FileError, for the empty file too.
        EXPECT_THROW(JSONValue::parse(contents), JSONError);
        EXPECT_THROW(JSONFile::read(path), JSONError);
    }
}

TEST_F(JSONFileTests, WriteWritesTheSerializedTextOrNothing) {
    std::string big(50'000'000, 'x');
    big[7] = '"';
    for (const JSONValue& value : {JSONValue::object({{"a", JSONValue::array({1, "x/y"})}}), JSONValue(big),
                                   JSONValue::object({{"after the large one", true}})}) {
        for (JSONWriteStyle style : {JSONWriteStyle::compact, JSONWriteStyle::pretty}) {
            JSONFile::write(value, directory.path() / "out.json", style, FileSystem::Durability::fast);
            // EXPECT_TRUE on == keeps a mismatch from printing 50 million characters. The small
            // object written after the large one would also show a leftover tail.
            EXPECT_TRUE(FileSystem::readFile(directory.path() / "out.json") == value.serialized(style));
        }
    }
    // NaN comes after a valid element, so the failure must leave neither a partial file nor a
    // temporary one: out.json still holds the last text of the loop.
    const JSONValue unwritable = JSONValue::array({1, std::nan("")});
    EXPECT_THROW(JSONFile::write(unwritable, directory.path() / "out.json", JSONWriteStyle::pretty,
                                 FileSystem::Durability::durable),
                 JSONError);
    EXPECT_EQ(FileSystem::readFile(directory.path() / "out.json"), "{\n  \"after the large one\" : true\n}");
    EXPECT_EQ(FileSystem::listDirectory(directory.path()), std::vector<std::string>{"out.json"});
}

} // namespace
} // namespace morvane

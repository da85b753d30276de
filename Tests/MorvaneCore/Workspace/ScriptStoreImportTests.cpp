/*
 * Imports files through the store and checks the returned script, the store's own list and the
 * library file on disk. Each test starts with an unseeded store on a fresh temporary directory, so
 * its list holds nothing but what the test imported. The saved side is read back through the
 * fixture's second repository, or as raw bytes, which shows what reached the disk and not what the
 * store holds in memory. The manual queue is never advanced here, so an import that left its save
 * to a delayed task would fail these checks.
 */
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Workspace/ScriptStoreFixture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace morvane {
namespace {

namespace fs = std::filesystem;

// The import tests' fixtures, beside the tests of the importer.
const fs::path fixtures = fs::path(__FILE__).parent_path().parent_path() / "Import" / "ImportFixtures";

class ScriptStoreImportTests : public testing::ScriptStoreFixture {
protected:
    // A file to import, beside the library directory.
    fs::path write(const std::string& name, std::string_view bytes) {
        const fs::path path = directory.path() / name;
        writeBytes(path, bytes);
        return path;
    }

    // The fixture is the base class, so its storage path, clock and queue are built before this
    // initializer uses them.
    std::shared_ptr<ScriptStore> store_ = makeStore();
};

TEST_F(ScriptStoreImportTests, ANewScriptGoesFirstAndIsSaved) {
    const UUID folderID = UUID::random(); // no folder has it: any id is taken as given
    // Both CRLF and a lone CR must become LF, and the extension is dropped from the title even in
    // capitals.
    const ScriptDocument notes = store_->importFile(write("Notes.TXT", "a\r\nb\rc"), folderID);
    EXPECT_EQ(notes.title, "Notes");
    EXPECT_EQ(notes.body, "a\nb\nc");
    EXPECT_EQ(notes.folderID, folderID);
    EXPECT_FALSE(notes.isPinned);
    EXPECT_EQ(notes.createdAt, clock.now());
    EXPECT_EQ(notes.updatedAt, clock.now());
    EXPECT_FALSE(notes.deletedAt.has_value());
    EXPECT_EQ(notes.targetWPM, 145);

    // The first script's dates had to be checked before this step: they stay at 09:00:00Z while
    // the clock moves to 09:00:05Z.
    clock.advance(std::chrono::seconds(5));
    const ScriptDocument talk = store_->importFile(fixtures / "launch-talk.rtf", std::nullopt);
    EXPECT_EQ(talk.title, "launch-talk");
    EXPECT_TRUE(talk.body.starts_with("Launch Day Talk\nGood morning")) << talk.body;
    EXPECT_FALSE(talk.folderID.has_value());
    EXPECT_NE(talk.id, notes.id);

    ASSERT_EQ(store_->scripts().size(), 2u);
    EXPECT_EQ(store_->scripts()[0], talk);
    EXPECT_EQ(store_->scripts()[1], notes);

    // On disk, in the same order, without waiting for anything.
    const std::optional<PersistedLibrary> saved = storedLibrary();
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->scripts.size(), 2u);
    EXPECT_EQ(saved->scripts[0], talk);
    EXPECT_EQ(saved->scripts[1], notes);
}

// A file name is bytes; a title is text, the same in memory as in the saved library.
TEST_F(ScriptStoreImportTests, AFileNameThatIsNotUTF8GivesATextTitle) {
    // In UTF-8, 0xE9 opens a three-byte sequence, but a space follows it, so that single byte
    // becomes U+FFFD and the rest of the name is kept.
    const ScriptDocument script = store_->importFile(write("Caf\xE9 notes.TXT", "x"), std::nullopt);
    EXPECT_EQ(script.title, "Caf\uFFFD notes");
    const std::optional<PersistedLibrary> saved = storedLibrary();
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->scripts.size(), 1u);
    EXPECT_EQ(saved->scripts[0], script);
    EXPECT_EQ(saved->scripts[0].title, script.title); // byte for byte, not only as equal text
}

TEST_F(ScriptStoreImportTests, AFileThatCannotBeReadChangesNothing) {
    // This file has two uses: it gives the library content that a failed import could damage, and
    // it is the regular file that the last case treats as a directory.
    store_->importFile(write("first.md", "---\ntitle: First\n---\nBody"), std::nullopt);
    const std::string savedBefore = FileSystem::readFile(libraryFile());
    const std::vector<ScriptDocument> scriptsBefore = store_->scripts();

    const fs::path vanished = write("vanished.txt", "soon gone");
    fs::remove(vanished);
    const fs::path folder = directory.path() / "folder.txt";
    fs::create_directory(folder);
    const fs::path fifo = directory.path() / "pipe.txt";
    // Nothing opens the other end, so a plain blocking open for reading would hang the test here
    // instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* name;
        fs::path path;
        int errorNumber;
    };
    for (const Case& c :
         {Case{"vanished", vanished, ENOENT}, Case{"directory", folder, EISDIR}, Case{"FIFO", fifo, EINVAL},
          Case{"below a file", vanished.parent_path() / "first.md" / "x.txt", ENOTDIR}}) {
        SCOPED_TRACE(c.name);
        try {
            store_->importFile(c.path, std::nullopt);
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.errorNumber(), c.errorNumber);
            // The message has to name the path as well as the system's text for the error.
            EXPECT_NE(std::string(error.what()).find(c.path.string()), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(std::strerror(c.errorNumber)), std::string::npos)
                << error.what();
        }
        // Checked after each failure, so a change is pinned to the case that caused it.
        EXPECT_EQ(store_->scripts(), scriptsBefore);
        EXPECT_EQ(FileSystem::readFile(libraryFile()), savedBefore);
    }
}

TEST_F(ScriptStoreImportTests, ImportsFiftyMegabytes) {
    std::string bytes;
    std::string body;
    // A line is 46 bytes in the file and 45 in the body, as CRLF shrinks to LF. The loop stops
    // after 1,086,957 lines, at 50,000,022 bytes against 48,913,065 expected in the body.
    while (bytes.size() < 50'000'000) {
        bytes += "Good evening — and welcome, caf\xC3\xA9 friends.\r\n";
        body += "Good evening — and welcome, café friends.\n";
    }
    const ScriptDocument script = store_->importFile(write("Long.txt", bytes), std::nullopt);
    EXPECT_EQ(script.body, body);
    const std::optional<PersistedLibrary> saved = storedLibrary();
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->scripts.size(), 1u);
    EXPECT_EQ(saved->scripts[0].body.size(), body.size());
}

} // namespace
} // namespace morvane

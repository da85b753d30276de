/*
 * Checks ScriptLibraryRepository in one process: the JSON file that holds the library, the
 * Markdown mirrors derived from it, the fingerprint, the lock calls and the default directory. A
 * write stores library.json first and then brings the Scripts folder into line, so a failed
 * library write leaves the mirrors alone, while a failed mirror never fails the write. Many tests
 * compare inode numbers as well as contents, because replacing a file atomically changes the inode
 * even when the bytes stay the same. The fixture gives each test its own temporary directory and a
 * clock set to a fixed time.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"
#include "Support/TemporaryDirectory.h"
#include "Support/WatchedFIFO.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sys/stat.h>

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto march14 = *ISO8601::parse("2025-03-14T09:26:53Z");

// The multiplier repeats the digit, so numbers 1 and 2 give ids starting with 00011111 and
// 00022222. Those eight digits end up in the mirror file names, which the tests can then spell out
// by hand.
UUID id(int number) {
    char text[37];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012d", number * 0x11111, number);
    return *UUID::fromString(text);
}

// The last argument, 150, is the value the mirrors show as target_wpm. Both dates are march14, so
// two calls with equal arguments give equal scripts and a loaded one can be compared with a fresh
// one.
ScriptDocument script(int number, std::string title, std::string body = "Body text.",
                      std::optional<UUID> folderID = std::nullopt) {
    return ScriptDocument(id(number), std::move(title), std::move(body), folderID, false, march14, march14,
                          std::nullopt, 150);
}

// Repeats a whole string, since the std::string constructor can repeat only a single byte and the
// slug cases need characters of several bytes.
std::string repeat(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text.append(piece);
    }
    return text;
}

std::string readText(const fs::path& path) {
    return FileSystem::readFile(path);
}

// Truncates and writes in place, so an existing file keeps its inode, unlike the repository's own
// replacement.
void writeText(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Equality covers both fields, so two snapshots are equal only if no file was replaced, not even
// by the same bytes.
struct FileState {
    std::string contents;
    std::uint64_t inode = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
    // GoogleTest calls this to print a mismatch; without it the output would carry whole file
    // contents.
    friend void PrintTo(const FileState& state, std::ostream* out) {
        *out << "inode " << state.inode << ", " << state.contents.size() << " bytes";
    }
};

// Every regular file below `root`, by relative path: contents and inode (an atomic replacement
// gives a new inode even when the bytes are the same).
std::map<std::string, FileState> snapshot(const fs::path& root) {
    std::map<std::string, FileState> files;
    // A missing directory gives the same empty map as an empty one, so a test that cares about the
    // difference checks for existence itself.
    if (!fs::exists(root)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = {
                readText(entry.path()), FileSystem::attributes(entry.path())->fileNumber};
        }
    }
    return files;
}

// Sorted, so that no test depends on the order in which the directory is listed. Dot files and
// subfolders are part of the listing and count in the sizes compared below.
std::vector<std::string> mirrorNames(const fs::path& scripts) {
    std::vector<std::string> names = FileSystem::listDirectory(scripts);
    std::sort(names.begin(), names.end());
    return names;
}

// The members are built in the order they are declared, and each line uses the ones above it:
// storage needs temporary, and repository needs storage and clock. The "Library" folder does not
// exist at the start, so the first write has to create it.
class ScriptLibraryRepositoryTests : public ::testing::Test {
protected:
    testing::TemporaryDirectory temporary;
    fs::path storage = temporary.path() / "Library";
    ManualClock clock{march14};
    ScriptLibraryRepository repository{storage, clock};

    fs::path scriptsDirectory() const { return storage / "Scripts"; }
};

TEST_F(ScriptLibraryRepositoryTests, DerivedPathsLieInTheStorageDirectory) {
    EXPECT_EQ(repository.storageDirectory(), storage);
    EXPECT_EQ(repository.libraryFileURL(), storage / "library.json");
    EXPECT_EQ(repository.lockFileURL(), storage / "library.lock");
    EXPECT_EQ(repository.scriptsMirrorDirectory(), storage / "Scripts");
}

TEST_F(ScriptLibraryRepositoryTests, FirstMutateCreatesTheLibraryInAMissingDirectory) {
    // A library that was never written reads as nothing, which is different from an empty library,
    // and reading does not create the file.
    EXPECT_EQ(repository.load(), std::nullopt);
    EXPECT_FALSE(fs::exists(repository.libraryFileURL()));

    // mutate hands back whatever the work returns, here the count after the insertion.
    const int scriptsSeen = repository.mutate([&](PersistedLibrary& library) {
        EXPECT_EQ(library, PersistedLibrary{}) << "a missing file starts as the empty library";
        library.scripts.push_back(script(1, "Keynote"));
        return static_cast<int>(library.scripts.size());
    });
    EXPECT_EQ(scriptsSeen, 1);
    // The lock has a file of its own. A lock held on library.json would stay with the old inode as
    // soon as a write replaced that file, and the next process would lock a different one.
    EXPECT_TRUE(fs::is_regular_file(storage / "library.lock"));
    EXPECT_TRUE(fs::is_regular_file(storage / "library.json"));
    EXPECT_EQ(mirrorNames(scriptsDirectory()), (std::vector<std::string>{"Keynote-00011111.md"}));

    const auto loaded = repository.load();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->scripts.size(), 1u);
    EXPECT_EQ(loaded->scripts[0], script(1, "Keynote"));
}

// mutate has to accept work without a result as well as work that returns a value, as in the test
// above.
TEST_F(ScriptLibraryRepositoryTests, VoidWorkIsSupported) {
    repository.mutate([](PersistedLibrary& library) { library.scripts.push_back(script(1, "A")); });
    ASSERT_TRUE(repository.load());
    EXPECT_EQ(repository.load()->scripts.size(), 1u);
}

TEST_F(ScriptLibraryRepositoryTests, LibraryFileIsPrettySortedWithEscapedSlashesAndWholeSecondDates) {
    PersistedLibrary library;
    auto keynote = script(1, "Q3/Q4", "a/b");
    // The stored date drops the fraction, so a library saved with milliseconds does not come back
    // equal to the one in memory.
    keynote.updatedAt = march14 + 999ms;
    library.scripts.push_back(keynote);
    repository.save(library);

    const std::string text = readText(repository.libraryFileURL());
    EXPECT_NE(text.find("\"Q3\\/Q4\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"2025-03-14T09:26:53Z\""), std::string::npos);
    EXPECT_EQ(text.find("53.999"), std::string::npos);
    EXPECT_NE(text.find('\n'), std::string::npos) << "pretty-printed";
    // Each find gives an offset, and the offsets have to rise in alphabetical order of the keys. A
    // missing key gives npos, the largest value, so each strict comparison also proves that its
    // left key was found; only the last key needs a check of its own.
    const auto deletedFolders = text.find("\"deletedFolderTombstones\"");
    const auto deletedScripts = text.find("\"deletedScriptTombstones\"");
    const auto folders = text.find("\"folders\"");
    const auto scripts = text.find("\"scripts\"");
    const auto settings = text.find("\"settings\"");
    EXPECT_LT(deletedFolders, deletedScripts);
    EXPECT_LT(deletedScripts, folders);
    EXPECT_LT(folders, scripts);
    EXPECT_LT(scripts, settings);
    EXPECT_NE(settings, std::string::npos);
}

// Every top-level key may be absent and then takes its default. A script record is stricter: one
// without targetWPM makes the whole file undecodable, as a case further down shows.
TEST_F(ScriptLibraryRepositoryTests, EmptyObjectReadsAsTheEmptyLibrary) {
    fs::create_directories(storage);
    writeText(repository.libraryFileURL(), "{}");
    EXPECT_EQ(repository.load(), PersistedLibrary{});
}

// save stores settings exactly as given, while load and mutate clamp them. A font size of 99 is
// therefore in the file after save, comes back from load as 40, and becomes 40 in the file only
// once a mutate has run. Port 80 comes back as 1024.
TEST_F(ScriptLibraryRepositoryTests, SettingsAreClampedOnLoadAndMutateButNotOnSave) {
    PersistedLibrary library;
    library.settings.fontSize = 99;
    library.settings.mcpHTTPPort = 80;
    repository.save(library);
    // Reads the number straight from the JSON, because load would clamp it and hide what is
    // stored.
    const auto storedFontSize = [&] {
        return JSONValue::parse(readText(repository.libraryFileURL()))
            .member("settings")
            ->member("fontSize")
            ->doubleValue();
    };
    EXPECT_EQ(storedFontSize(), 99.0);

    const auto loaded = repository.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->settings.fontSize, 40.0);
    EXPECT_EQ(loaded->settings.mcpHTTPPort, 1024);

    repository.mutate([](PersistedLibrary& library) {
        EXPECT_EQ(library.settings.fontSize, 40.0) << "the work sees clamped settings";
        library.settings.countdownSeconds = 7; // out of range again: clamped before the write
    });
    EXPECT_EQ(storedFontSize(), 40.0);
    EXPECT_EQ(repository.load()->settings.countdownSeconds, 3);
}

TEST_F(ScriptLibraryRepositoryTests, FailingWorkLeavesEveryFileUntouched) {
    PersistedLibrary library;
    library.scripts.push_back(script(1, "Keep me"));
    library.scripts.push_back(script(2, "And me"));
    repository.save(library);
    writeText(scriptsDirectory() / "stale.md", "stale"); // would be deleted by any sync
    const auto before = snapshot(storage);

    // A type of its own shows that the exception leaves mutate as it was thrown, not wrapped in
    // one of the repository's errors.
    struct WorkFailure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // The work changes the library before it throws. Those changes live only in the copy it was
    // given, so dropping that copy is all the undoing needed. The explicit int is there because a
    // body that only throws would be deduced as void.
    EXPECT_THROW(repository.mutate([](PersistedLibrary& library) -> int {
        library.scripts.clear();
        library.scripts.push_back(script(3, "New"));
        throw WorkFailure("refused");
    }),
                 WorkFailure);
    // Equal inodes as well as equal contents: neither library.json nor a mirror was written again,
    // and stale.md shows that no sync ran.
    EXPECT_EQ(snapshot(storage), before);
}

TEST_F(ScriptLibraryRepositoryTests, UnreadableLibraryFileIsNeverReplaced) {
    struct Case {
        const char* name;
        std::string contents; // empty: make library.json a directory
        const char* reason;
    };
    // The file with nothing useful in it holds a single space, since an empty entry already stands
    // for the directory case. The last cases are valid JSON with a bad record or an unknown value,
    // and they have to be refused as firmly as broken syntax.
    const std::vector<Case> cases = {
        {"not JSON", "{\"scripts\": [", ""},
        {"truncated to nothing", " ", ""},
        {"an array", "[]", "not a JSON object"},
        {"a script without targetWPM",
         R"({"scripts": [{"id": "3F2A9C1B-0000-4000-8000-000000000001", "title": "T", "body": "B",
             "isPinned": false, "createdAt": "2025-03-14T09:26:53Z", "updatedAt": "2025-03-14T09:26:53Z"}]})",
         "targetWPM"},
        {"an unknown speech engine", R"({"settings": {"speechEngine": "whisper"}})", "speechEngine"},
        {"a directory", "", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory per case, so the lock file or leftovers of one case cannot affect the next.
        testing::TemporaryDirectory directory;
        ScriptLibraryRepository broken(directory.path(), clock);
        if (c.contents.empty()) {
            fs::create_directories(broken.libraryFileURL() / "inside");
        } else {
            writeText(broken.libraryFileURL(), c.contents);
        }
        // load gives the same answer for an unreadable library as for a missing one. mutate may
        // not treat them alike: starting from an empty library here would replace the user's
        // scripts with nothing.
        EXPECT_EQ(broken.load(), std::nullopt);
        const auto before = snapshot(directory.path()); // with the lock file that load created

        bool ran = false;
        try {
            // The exception is caught by hand so that its message can be checked: a fixed
            // beginning, followed by a reason.
            broken.mutate([&](PersistedLibrary&) { ran = true; });
            ADD_FAILURE() << "mutate succeeded";
        } catch (const ScriptLibraryError& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with("library.json cannot be read: ")) << message;
            EXPECT_GT(message.size(), std::string("library.json cannot be read: ").size()) << "says why";
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
        // The failure comes before the work runs, so the work never sees an empty library that
        // stands in for an unreadable one.
        EXPECT_FALSE(ran);
        EXPECT_EQ(snapshot(directory.path()), before);
        EXPECT_FALSE(fs::exists(broken.scriptsMirrorDirectory()));
    }
}

// A plain open of a FIFO for reading blocks until some process opens it for writing. Here nobody
// does, so a repository that opened one that way would hang, and while holding its lock.
TEST_F(ScriptLibraryRepositoryTests, FIFOsInPlaceOfFilesAreNeverWaitedFor) {
    fs::create_directories(scriptsDirectory());
    {
        // In place of library.json: unreadable at once.
        testing::WatchedFIFO fifo(repository.libraryFileURL());
        EXPECT_EQ(repository.load(), std::nullopt);
        EXPECT_THROW(repository.mutate([](PersistedLibrary&) {}), ScriptLibraryError);
        EXPECT_FALSE(fifo.readerWaited());
        fs::remove(fifo.path());
    }
    // In place of a mirror: no match at once, and then replaced by the mirror.
    testing::WatchedFIFO fifo(scriptsDirectory() / "Alpha-00011111.md");
    PersistedLibrary library;
    library.scripts.push_back(script(1, "Alpha"));
    repository.save(library);
    EXPECT_FALSE(fifo.readerWaited());
    EXPECT_TRUE(fs::is_regular_file(fifo.path()));
}

// "plain" is a regular file, so no directory can be made below it. This fails for every user, root
// included, which removing permissions would not. load treats it as an absent library; save and
// mutate throw FileError, and mutate does so before its work runs.
TEST_F(ScriptLibraryRepositoryTests, DirectoryThatCannotBeCreatedFailsWritesAndReadsAsAbsent) {
    writeText(temporary.path() / "plain", "x");
    ScriptLibraryRepository blocked(temporary.path() / "plain" / "Library", clock);
    EXPECT_EQ(blocked.load(), std::nullopt);
    EXPECT_THROW(blocked.save(PersistedLibrary{}), FileError);
    bool ran = false;
    EXPECT_THROW(blocked.mutate([&](PersistedLibrary&) { ran = true; }), FileError);
    EXPECT_FALSE(ran);
}

// The mirrors are derived from the library, so they may change only after the library itself is
// stored. Otherwise Scripts would show a script that library.json does not hold.
TEST_F(ScriptLibraryRepositoryTests, FailedLibraryWriteLeavesTheMirrorsAlone) {
    // A non-empty directory in place of library.json: the atomic rename over it fails.
    fs::create_directories(repository.libraryFileURL() / "occupied");
    PersistedLibrary library;
    library.scripts.push_back(script(1, "Never mirrored"));
    EXPECT_THROW(repository.save(library), FileError);
    EXPECT_FALSE(fs::exists(scriptsDirectory()));
}

// Pins the mirror format byte for byte. In the title and folder only quotes and backslashes are
// escaped, and a line break goes through as it is. One blank line separates the closing "---" from
// the body, which is copied without a line feed being added at its end.
TEST_F(ScriptLibraryRepositoryTests, MirrorTextHasTheFrontMatterAndTheBodyVerbatim) {
    const UUID talks = id(50);
    const UUID unnamed = id(51);
    PersistedLibrary library;
    library.folders.emplace_back(talks, "Talks \"2025\" \\ Q1", "folder", "#D97706", 0, march14);
    library.folders.emplace_back(unnamed, "", "folder", "#D97706", 1, march14);
    library.folders.emplace_back(talks, "Second folder with the same id", "folder", "#D97706", 2, march14);

    struct Case {
        const char* name;
        ScriptDocument script;
        std::string expected;
    };
    // The title keeps its raw line break in the output. The update time shows both parts of the
    // date rule: one hour and 500 ms after 09:26:53 is written as 10:26:53Z, without the fraction.
    auto quoted = script(1, "Say \"hi\" \\ wave\nnow", "Line 1\n\nLine 2\n", talks);
    quoted.isPinned = true;
    quoted.targetWPM = 172;
    quoted.updatedAt = march14 + 1h + 500ms;
    // A title of spaces counts as empty, so the name shown comes from the first body line without
    // its heading marks: "## Intro" gives "Intro". The body itself still keeps the heading.
    auto fromBody = script(2, "  ", "## Intro\nHello", unnamed);
    auto missingFolder = script(3, "Orphan", "", id(99));
    const std::vector<Case> cases = {
        {"quotes, backslashes and a line break; duplicate folder ids show the first name", quoted,
         "---\nid: 00011111-0000-4000-8000-000000000001\ntitle: \"Say \\\"hi\\\" \\\\ wave\nnow\"\n"
         "folder: \"Talks \\\"2025\\\" \\\\ Q1\"\npinned: true\ntarget_wpm: 172\n"
         "updated_at: 2025-03-14T10:26:53Z\n---\n\nLine 1\n\nLine 2\n"},
        {"display title from the body; a folder without a name gives no folder line", fromBody,
         "---\nid: 00022222-0000-4000-8000-000000000002\ntitle: \"Intro\"\npinned: false\ntarget_wpm: 150\n"
         "updated_at: 2025-03-14T09:26:53Z\n---\n\n## Intro\nHello"},
        {"a folder id naming no folder gives no folder line; empty body", missingFolder,
         "---\nid: 00033333-0000-4000-8000-000000000003\ntitle: \"Orphan\"\npinned: false\ntarget_wpm: 150\n"
         "updated_at: 2025-03-14T09:26:53Z\n---\n\n"},
    };
    // All the scripts go into one save, since the folders they refer to, the duplicate id
    // included, belong to the same library.
    for (const auto& c : cases) {
        library.scripts.push_back(c.script);
    }
    repository.save(library);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = repository.mirrorFileURL(c.script);
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(readText(file), c.expected);
    }
}

// The suffix is the first eight id digits in lower case, so scripts with the same title normally
// get different files.
TEST_F(ScriptLibraryRepositoryTests, MirrorFileNameCombinesSlugAndIdPrefix) {
    auto cafe = script(0, "Café Déjà Vu!");
    cafe.id = *UUID::fromString("3F2A9C1B-1234-4000-8000-000000000000");
    EXPECT_EQ(repository.mirrorFileURL(cafe), scriptsDirectory() / "Cafe-Deja-Vu-3f2a9c1b.md");
    auto untitled = script(0, "", "");
    untitled.id = cafe.id;
    // A script in the trash still has a mirror name, although a sync keeps no file for it.
    untitled.deletedAt = march14;
    EXPECT_EQ(repository.mirrorFileURL(untitled), scriptsDirectory() / "Untitled-Script-3f2a9c1b.md");
}

// Letters and numbers of any script stay, Latin accents are removed, and each run of other
// characters becomes one "-", with none left at either end. A title with nothing to keep gives
// "Untitled-Script". Since a slash can never pass, a title cannot lead out of the Scripts folder.
TEST_F(ScriptLibraryRepositoryTests, SlugKeepsLettersAndNumbersAndCollapsesTheRest) {
    struct Case {
        std::string title;
        std::string expected;
    };
    const std::string hundred(100, 'a');
    // Two limits apply. At most 48 characters are kept, counted as a reader sees them, so "e" with
    // a combining accent is one. The whole file name must also fit into 255 bytes: 40 Tamil
    // characters take 240, and "-", eight digits and ".md" add 12, which makes 252; a 41st would
    // make 258.
    const std::vector<Case> cases = {
        {"Café Déjà Vu!", "Cafe-Deja-Vu"},
        {"Q3 / Q4 -- Plan", "Q3-Q4-Plan"},
        {"Ünïcödé", "Unicode"},
        {"!!! ??? ...", "Untitled-Script"},
        {"🎤🎬", "Untitled-Script"},
        {"", "Untitled-Script"},
        {hundred, std::string(48, 'a')},
        {"...Hello, World...", "Hello-World"},
        {"Don't stop", "Don-t-stop"},
        {"Line\r\nbreak\ttab", "Line-break-tab"},
        {"Привет, мир", "Привет-мир"},
        {"日本語のタイトル", "日本語のタイトル"},
        {"Ⅻ ٣ ½", "Ⅻ-٣-½"},
        {"Talk 🎤 2024", "Talk-2024"},
        // 47 letters, then a separator as the 48th character: the walk stops, the "-" is removed.
        {std::string(47, 'b') + " cdef", std::string(47, 'b')},
        // 48 characters counted as characters, not bytes.
        {repeat("ж", 50), repeat("ж", 48)},
        {repeat("e\u0301", 50), std::string(48, 'e')},
        {"é" + std::string(60, 'x'), "e" + std::string(47, 'x')},
        // A Prepend letter carries the next character with it: never a "/" into the name.
        {"Notes \u0D4E/ plan", "Notes-plan"},
        {"\u0D4E/etc", "etc"},
        {"a\u0D4Eb", "a\u0D4Eb"},
        // A file name holds at most 255 bytes: 40 six-byte Tamil characters fit, 48 would not.
        {repeat("\u0B95\u0BCA", 48), repeat("\u0B95\u0BCA", 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(ScriptLibraryRepository::sanitizeFilenameSlug(c.title), c.expected);
    }
}

TEST_F(ScriptLibraryRepositoryTests, MirrorsFollowTrashRestoreAndRename) {
    PersistedLibrary library;
    library.scripts.push_back(script(1, "Alpha"));
    library.scripts.push_back(script(2, "Beta"));
    repository.save(library);
    EXPECT_EQ(mirrorNames(scriptsDirectory()),
              (std::vector<std::string>{"Alpha-00011111.md", "Beta-00022222.md"}));

    // Moving a script to the trash removes its mirror although the script stays in the library,
    // and clearing deletedAt writes the mirror again.
    repository.mutate([&](PersistedLibrary& stored) { stored.scripts[0].deletedAt = march14; });
    EXPECT_EQ(mirrorNames(scriptsDirectory()), (std::vector<std::string>{"Beta-00022222.md"}));

    repository.mutate([&](PersistedLibrary& stored) { stored.scripts[0].deletedAt.reset(); });
    EXPECT_EQ(mirrorNames(scriptsDirectory()),
              (std::vector<std::string>{"Alpha-00011111.md", "Beta-00022222.md"}));

    // The title is part of the file name, so a rename is a new file plus the removal of the old
    // one, which no longer belongs to any script.
    repository.mutate([&](PersistedLibrary& stored) { stored.scripts[1].title = "Gamma"; });
    EXPECT_EQ(mirrorNames(scriptsDirectory()),
              (std::vector<std::string>{"Alpha-00011111.md", "Gamma-00022222.md"}));
    EXPECT_NE(readText(scriptsDirectory() / "Gamma-00022222.md").find("title: \"Gamma\""), std::string::npos);

    repository.mutate([&](PersistedLibrary& stored) { stored.scripts.erase(stored.scripts.begin()); });
    EXPECT_EQ(mirrorNames(scriptsDirectory()), (std::vector<std::string>{"Gamma-00022222.md"}));
}

// The sync deletes what it no longer needs, so the rule for what it may touch is narrow: names
// that end in ".md" in any case and do not start with a dot. A user's other files in the folder
// survive each write.
TEST_F(ScriptLibraryRepositoryTests, SyncDeletesOnlyVisibleMarkdownEntriesWithoutAScript) {
    fs::create_directories(scriptsDirectory());
    // Each name misses the rule in one way: another extension, a leading dot, no dot at all, a
    // longer extension, and ".md" in the middle.
    const std::vector<std::string> survivors = {"notes.txt", ".draft.md", "md", "README.markdown",
                                                "archive.md.bak"};
    for (const auto& name : survivors) {
        writeText(scriptsDirectory() / name, "keep");
    }
    for (const auto& name : {"Old.MD", "other.md", "Mixed.Md", "x.mD"}) {
        writeText(scriptsDirectory() / name, "delete");
    }
    PersistedLibrary library;
    library.scripts.push_back(script(1, "Alpha"));
    repository.save(library);

    std::vector<std::string> expected = survivors;
    expected.push_back("Alpha-00011111.md");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mirrorNames(scriptsDirectory()), expected);
}

// The sync compares each mirror's contents with the text it would write and skips equal ones, so
// programs that watch the folder see only real changes. library.json has no such check and is
// replaced by each save.
TEST_F(ScriptLibraryRepositoryTests, UnchangedMirrorsAreNotRewritten) {
    PersistedLibrary library;
    for (int number = 1; number <= 3; ++number) {
        library.scripts.push_back(script(number, "Script " + std::to_string(number)));
    }
    repository.save(library);
    const auto firstMirrors = snapshot(scriptsDirectory());
    const auto firstLibraryInode = FileSystem::attributes(repository.libraryFileURL())->fileNumber;

    repository.save(library);
    EXPECT_EQ(snapshot(scriptsDirectory()), firstMirrors) << "same bytes: the files are left alone";
    EXPECT_NE(FileSystem::attributes(repository.libraryFileURL())->fileNumber, firstLibraryInode)
        << "the library file itself is rewritten";

    // One changed script rewrites exactly its own mirror.
    repository.mutate([](PersistedLibrary& stored) { stored.scripts[1].body = "Changed."; });
    // Only script 2 may have a new inode. For the others the whole FileState has to match, so a
    // rewrite with the same bytes would fail here.
    const auto thirdMirrors = snapshot(scriptsDirectory());
    for (const auto& [name, state] : firstMirrors) {
        SCOPED_TRACE(name);
        if (name == "Script-2-00022222.md") {
            EXPECT_NE(thirdMirrors.at(name).inode, state.inode);
            EXPECT_TRUE(thirdMirrors.at(name).contents.ends_with("\n---\n\nChanged."));
        } else {
            EXPECT_EQ(thirdMirrors.at(name), state);
        }
    }

    // A mirror edited by hand is brought back at the next write.
    writeText(scriptsDirectory() / "Script-1-00011111.md", "edited by hand");
    // The comparison uses the contents of the file, not a record of what was last written, so an
    // edit from outside is noticed and undone. Mirrors are output only; changes made in them never
    // reach the library.
    repository.save(library);
    EXPECT_EQ(readText(scriptsDirectory() / "Script-1-00011111.md"),
              firstMirrors.at("Script-1-00011111.md").contents);
}

// Enough scripts for the mirrors to be compared on several threads.
std::vector<ScriptDocument> fillerScripts(int count) {
    std::vector<ScriptDocument> scripts;
    // Numbers from 1000 up keep the ids and mirror names apart from scripts 1 to 3, which the
    // tests place among the fillers.
    for (int number = 1000; number < 1000 + count; ++number) {
        scripts.push_back(script(number, "Filler " + std::to_string(number)));
    }
    return scripts;
}

TEST_F(ScriptLibraryRepositoryTests, ScriptsSharingAMirrorNameLeaveTheLaterOne) {
    auto first = script(1, "Same", "first body");
    auto second = script(2, "Same", "second body");
    // The same title and the same first eight digits give the same mirror name, although the ids
    // differ further on.
    second.id = *UUID::fromString("00011111-FFFF-4000-8000-000000000009"); // same first eight digits
    // Run with no fillers and with 300, so that both the small and the threaded comparison have to
    // give the same result.
    for (int fillers : {0, 300}) {
        SCOPED_TRACE(fillers);
        fs::remove_all(storage);
        PersistedLibrary library;
        library.scripts = fillerScripts(fillers);
        // The pair goes into the middle of the list, at position 150 for 300 fillers, so that
        // other mirrors are handled before and after it.
        library.scripts.insert(library.scripts.begin() + fillers / 2, {first, second});
        repository.save(library);
        // The two scripts share one file, so there is one mirror more than there are fillers, not
        // two.
        EXPECT_EQ(mirrorNames(scriptsDirectory()).size(), static_cast<std::size_t>(fillers) + 1);
        EXPECT_TRUE(readText(scriptsDirectory() / "Same-00011111.md").ends_with("second body"));

        // The file already holds the later script's mirror: the earlier one still writes over it
        // first, so the later one has to write it again.
        library.scripts.erase(library.scripts.begin() + fillers / 2);
        repository.save(library);
        library.scripts.insert(library.scripts.begin() + fillers / 2, first);
        // A comparison made before any write finds the second script's mirror already right. If
        // that result were still trusted after the first script had written over the file, it
        // would end with "first body".
        repository.save(library);
        EXPECT_TRUE(readText(scriptsDirectory() / "Same-00011111.md").ends_with("second body"));
    }
}

TEST_F(ScriptLibraryRepositoryTests, MirrorWriteFailureStopsTheSync) {
    for (int fillers : {0, 300}) {
        SCOPED_TRACE(fillers);
        fs::remove_all(storage);
        PersistedLibrary library;
        library.scripts = fillerScripts(fillers);
        // The order matters: Alpha comes before the failure and must be written, Gamma comes after
        // it and must not be.
        library.scripts.insert(library.scripts.begin() + fillers / 2,
                               {script(1, "Alpha"), script(2, "Blocked"), script(3, "Gamma")});
        // A folder that is not empty cannot be replaced by renaming a file over it, so writing
        // this mirror fails.
        fs::create_directories(scriptsDirectory() / "Blocked-00022222.md" / "occupied");
        writeText(scriptsDirectory() / "stale.md", "stale");

        EXPECT_NO_THROW(repository.save(library)) << "mirror problems never fail a write";
        EXPECT_TRUE(fs::exists(scriptsDirectory() / "Alpha-00011111.md"));
        EXPECT_FALSE(fs::exists(scriptsDirectory() / "Gamma-00033333.md")) << "later scripts are not written";
        // Deletion waits until every mirror is written. After a failure the folder is incomplete,
        // and removing old files then could take away a script's only remaining Markdown copy.
        EXPECT_TRUE(fs::exists(scriptsDirectory() / "stale.md")) << "no deletion after a failed write";
        // The mirrors of every script before the failure, the blocking folder and "stale.md".
        EXPECT_EQ(mirrorNames(scriptsDirectory()).size(), static_cast<std::size_t>(fillers / 2) + 3);
        ASSERT_TRUE(repository.load());
        // The library file was stored before the sync began, so it holds every script, also those
        // whose mirrors are missing: 303 with 300 fillers.
        EXPECT_EQ(repository.load()->scripts.size(), static_cast<std::size_t>(fillers) + 3);
    }
}

TEST_F(ScriptLibraryRepositoryTests, MirrorFolderThatCannotBeCreatedDoesNotFailTheWrite) {
    fs::create_directories(storage);
    // A regular file has the name of the mirror folder, so no mirror can be written at all. The
    // library still has to be stored in full.
    writeText(scriptsDirectory(), "a file where the folder belongs");
    PersistedLibrary library;
    library.scripts.push_back(script(1, "Alpha"));
    EXPECT_NO_THROW(repository.save(library));
    EXPECT_EQ(repository.load(), library);
}

// The fingerprint joins inode, size and modification time with colons, so a caller can tell
// whether the library changed without reading it. With no file there is no fingerprint.
TEST_F(ScriptLibraryRepositoryTests, FingerprintIdentifiesTheStoredFile) {
    EXPECT_EQ(repository.currentFileFingerprint(), std::nullopt);
    repository.save(PersistedLibrary{});
    const auto first = repository.currentFileFingerprint();
    ASSERT_TRUE(first);
    const auto attributes = *FileSystem::attributes(repository.libraryFileURL());
    EXPECT_TRUE(first->starts_with(std::to_string(attributes.fileNumber) + ":" +
                                   std::to_string(attributes.size) + ":"))
        << *first;
    // The seconds may be negative, for a file dated before the reference date.
    EXPECT_TRUE(std::regex_match(*first, std::regex(R"(\d+:\d+:-?\d+\.\d+)"))) << *first;
    EXPECT_EQ(repository.currentFileFingerprint(), first) << "stable while nothing writes";
    EXPECT_TRUE(repository.load());
    EXPECT_EQ(repository.currentFileFingerprint(), first) << "reading does not change it";

    // The same empty library is saved again, so the size does not change; the new inode is what
    // makes the fingerprint differ, even if both writes fall within one clock tick.
    repository.save(PersistedLibrary{});
    const auto second = repository.currentFileFingerprint();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first) << "an atomic replacement is a new file";
}

TEST_F(ScriptLibraryRepositoryTests, FingerprintTimeIsSecondsSinceTheReferenceDate) {
    repository.save(PersistedLibrary{});
    const auto attributes = *FileSystem::attributes(repository.libraryFileURL());
    // Setting the times changes neither the inode nor the size, so the prefix stays valid for all
    // the cases.
    const std::string prefix =
        std::to_string(attributes.fileNumber) + ":" + std::to_string(attributes.size) + ":";
    struct Case {
        timespec modification;
        std::string expected;
    };
    // The reference date is 2001-01-01 UTC, which is 978307200 in Unix time: 1700000000 minus that
    // gives 721692800. Whole seconds still print ".0". The last case loses digits because a double
    // of this size resolves only about a ten-millionth of a second, so .123456789 prints as
    // .1234568.
    const std::vector<Case> cases = {
        {{978'307'200, 0}, "0.0"},
        {{978'307'210, 500'000'000}, "10.5"},
        {{1'700'000'000, 250'000'000}, "721692800.25"},
        {{1'741'944'413, 0}, "763637213.0"},
        {{978'307'199, 0}, "-1.0"},
        {{1'700'000'000, 123'456'789}, "721692800.1234568"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The first entry is the access time and the second the modification time; the fingerprint
        // uses the second.
        const timespec times[2] = {c.modification, c.modification};
        ASSERT_EQ(::utimensat(AT_FDCWD, repository.libraryFileURL().c_str(), times, 0), 0);
        EXPECT_EQ(repository.currentFileFingerprint(), prefix + c.expected);
    }
}

// The calls for a caller that holds the lock itself: a read that tells what it found, and a
// write and a fingerprint taken within the same hold as that read.
TEST_F(ScriptLibraryRepositoryTests, LockedReadTellsWhatItFoundAndLockedWriteSavesInTheSameHold) {
    using Outcome = ScriptLibraryRepository::LibraryFileRead::Outcome;
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& libraryFile);
        Outcome outcome;
    };
    // Undecodable means that the bytes were read but are no library; unreadable means that they
    // could not be read. A caller can start from an empty library only when the outcome is
    // missing.
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, Outcome::missing},
        {"decoded, settings clamped",
         [](const fs::path& file) { writeText(file, R"({"settings":{"fontSize":99}})"); }, Outcome::decoded},
        {"not JSON", [](const fs::path& file) { writeText(file, "{"); }, Outcome::undecodable},
        {"a record fails", [](const fs::path& file) { writeText(file, R"({"scripts":[{}]})"); },
         Outcome::undecodable},
        {"a directory in its place", [](const fs::path& file) { fs::create_directory(file); },
         Outcome::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storage);
        fs::create_directories(storage);
        c.prepare(repository.libraryFileURL());
        // readUnlocked takes no lock itself, so the caller has to hold one around it.
        const auto read = repository.withSharedLock([&] { return repository.readUnlocked(); });
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.library.has_value(), c.outcome == Outcome::decoded);
        // A missing file is an ordinary state and carries no failure text; only the two failing
        // outcomes explain themselves.
        EXPECT_EQ(read.failure.empty(), c.outcome == Outcome::decoded || c.outcome == Outcome::missing);
        if (read.library) {
            EXPECT_EQ(read.library->settings.fontSize, 40);
        }
    }

    fs::remove_all(storage);
    PersistedLibrary library;
    library.scripts.push_back(script(1, "Locked"));
    // Both fingerprints and the write belong to one hold of the lock, so no other process can
    // write between them. The second fingerprint therefore names exactly the file saved here, and
    // a caller can use it later to recognize its own write.
    const auto [before, after] = repository.withExclusiveLock([&] {
        const auto first = repository.currentFileFingerprint();
        repository.saveUnlocked(library);
        return std::make_pair(first, repository.currentFileFingerprint());
    });
    EXPECT_FALSE(before.has_value());
    EXPECT_EQ(after, repository.currentFileFingerprint());
    EXPECT_EQ(repository.load(), library);
    EXPECT_EQ(mirrorNames(scriptsDirectory()).size(), 1u) << "the mirrors are synced as save does";
}

// Sets or clears an environment variable for the life of the object and then puts back the earlier
// state. The environment belongs to the whole process, so without this a case would leak into
// later tests.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string, because the pointer from getenv may become invalid once the
            // variable is changed.
            saved_ = old;
        }
        // A null value removes the variable, while an empty string sets it to empty; the cases
        // below need both.
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that was not set before is removed again, not left behind as an empty one.
    ~EnvironmentVariable() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name has to outlive the object, as the string literals used
    // here do.
    const char* name_;
    std::optional<std::string> saved_;
};

// The first usable source wins: XDG_DATA_HOME, then .local/share below HOME, then TMPDIR, then
// /tmp. An empty or relative XDG_DATA_HOME is passed over, so the library never depends on the
// current directory through it. "Morvane" is appended in each case.
TEST(ScriptLibraryRepositoryDefaultDirectoryTests, FollowsTheDataHomeThenHomeThenTemporaryDirectory) {
    struct Case {
        const char* name;
        const char* dataHome;
        const char* home;
        const char* temporary;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"data home", "/data/home", "/home/me", "/tmp/x", "/data/home/Morvane"},
        {"empty data home", "", "/home/me", "/tmp/x", "/home/me/.local/share/Morvane"},
        {"relative data home", "relative/data", "/home/me", "/tmp/x", "/home/me/.local/share/Morvane"},
        {"no data home", nullptr, "/home/me", "/tmp/x", "/home/me/.local/share/Morvane"},
        {"no home", nullptr, nullptr, "/var/scratch", "/var/scratch/Morvane"},
        {"nothing", nullptr, nullptr, nullptr, "/tmp/Morvane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvironmentVariable dataHome("XDG_DATA_HOME", c.dataHome);
        EnvironmentVariable home("HOME", c.home);
        EnvironmentVariable temporary("TMPDIR", c.temporary);
        // The repository has to be built while the three variables are in place, since they are
        // restored at the end of each round.
        EXPECT_EQ(ScriptLibraryRepository().storageDirectory(), c.expected);
        // A directory passed in is used as it is: the environment does not count and no "Morvane"
        // is added.
        EXPECT_EQ(ScriptLibraryRepository(fs::path("/given")).storageDirectory(), fs::path("/given"));
    }
}

} // namespace
} // namespace morvane

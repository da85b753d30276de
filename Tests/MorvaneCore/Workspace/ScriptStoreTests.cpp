#include "ScriptStoreFixture.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Fixture = morvane::testing::ScriptStoreFixture;

std::vector<std::string> directoryEntries(const fs::path& directory) {
    std::vector<std::string> names = FileSystem::listDirectory(directory);
    std::sort(names.begin(), names.end());
    return names;
}

class ScriptStoreTests : public Fixture {};

// --- Construction and seeding

TEST_F(ScriptStoreTests, ConstructionSeedsOnlyAnEmptyDirectoryOrAnEmptyLibraryThatLoaded) {
    struct Case {
        const char* name;
        std::optional<std::string> fileBytes; // absent: no library.json
        bool seed;
        std::size_t folders;
        std::size_t scripts;
        bool fileUntouched;
    };
    const std::string withFolderOnly =
        R"({"folders":[{"id":"00000001-0000-4000-8000-000000000000","name":"Only"}],"scripts":[]})";
    const Case cases[] = {
        {"an empty directory, seeding", std::nullopt, true, 3, 3, false},
        {"an empty directory, no seeding", std::nullopt, false, 0, 0, true},
        {"an empty library that loads", std::string("{}"), true, 3, 3, false},
        {"folders but no scripts", withFolderOnly, true, 1, 0, true},
        {"not JSON", std::string("{\"folders\": [oops"), true, 0, 0, true},
        {"JSON whose script does not decode", std::string(R"({"scripts":[{"id":"x"}]})"), true, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storage);
        if (c.fileBytes) {
            writeBytes(libraryFile(), *c.fileBytes);
        }
        const auto store = makeStore(c.seed);
        EXPECT_EQ(store->folders().size(), c.folders);
        EXPECT_EQ(store->scripts().size(), c.scripts);
        EXPECT_EQ(store->storageDirectory(), storage);
        EXPECT_EQ(store->scriptsMirrorDirectory(), storage / "Scripts");
        if (c.fileUntouched) {
            if (c.fileBytes) {
                EXPECT_EQ(FileSystem::readFile(libraryFile()), *c.fileBytes);
            } else {
                EXPECT_FALSE(fs::exists(libraryFile()));
            }
            EXPECT_EQ(directoryEntries(storage).size(), c.fileBytes ? 2u : (fs::exists(storage) ? 1u : 0u))
                << "nothing but library.json (and the lock) in the directory";
        } else {
            const auto stored = storedLibrary();
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->scripts, store->scripts());
            EXPECT_EQ(stored->folders, store->folders());
            EXPECT_EQ(directoryEntries(storage / "Scripts").size(), 3u);
        }
    }
}

// Fails stat of one path with a chosen error (while `error` is not 0); every other call goes to the
// system.
class FailingStat final : public FileSystem::Operations {
public:
    explicit FailingStat(fs::path path) : path_(std::move(path)) {}
    int error = 0;
    int stat(const char* path, struct ::stat* status) noexcept override {
        if (error != 0 && path_ == path) {
            errno = error;
            return -1;
        }
        return FileSystem::Operations::stat(path, status);
    }

private:
    fs::path path_;
};

// Without the lock the store cannot read, and asks whether there is a library file at all. Only a
// file that is surely missing is seeded; one whose presence cannot be told may be the user's real
// library, which a later save would merge the starter set into.
TEST_F(ScriptStoreTests, WithoutTheLockOnlyASurelyMissingLibraryIsSeeded) {
    struct Case {
        const char* name;
        int statError;
        bool seeded;
    };
    const Case cases[] = {
        {"no permission to look", EACCES, false},
        {"an I/O error", EIO, false},
        {"no such file", ENOENT, true},
        {"a parent that is no directory", ENOTDIR, true},
    };
    PersistedLibrary real;
    real.scripts = {script(1, "Theirs"), script(2, "Also theirs")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storage);
        writeLibrary(real);
        const std::string bytes = FileSystem::readFile(libraryFile());
        const std::vector<std::string> entries = directoryEntries(storage);
        const std::vector<std::string> mirrors = directoryEntries(storage / "Scripts");
        fs::remove(storage / "library.lock");
        fs::create_directory(storage / "library.lock"); // the lock cannot be taken

        FailingStat failing(libraryFile());
        failing.error = c.statError;
        std::shared_ptr<ScriptStore> store;
        {
            FileSystem::ScopedOperations scoped(failing);
            store = makeStore(true);
        }
        EXPECT_EQ(store->scripts().size(), c.seeded ? 3u : 0u);
        EXPECT_EQ(store->folders().size(), c.seeded ? 3u : 0u);
        EXPECT_EQ(FileSystem::readFile(libraryFile()), bytes) << "nothing written";
        EXPECT_EQ(directoryEntries(storage), entries);
        EXPECT_EQ(directoryEntries(storage / "Scripts"), mirrors);
        if (c.seeded) {
            continue; // a library that was missing when asked: the starter set is the store's own
        }

        // The file can be seen and the lock taken again: the real library comes in, and nothing of
        // the starter set reaches it.
        fs::remove(storage / "library.lock");
        EXPECT_TRUE(store->reloadFromDiskIfNeeded(false));
        EXPECT_EQ(titles(store->scripts()), (std::vector<std::string>{"Theirs", "Also theirs"}));
        EXPECT_TRUE(store->scripts() == real.scripts);
        EXPECT_TRUE(store->folders().empty());
        store->createScript(std::nullopt, "Mine", "Body");
        ASSERT_TRUE(storedLibrary().has_value());
        EXPECT_EQ(titles(storedLibrary()->scripts),
                  (std::vector<std::string>{"Mine", "Theirs", "Also theirs"}));
        EXPECT_TRUE(storedLibrary()->folders.empty());
    }
}

// --- Delayed saves

// The delayed save reaches its store through a weak reference, so a store that no shared_ptr owns
// would never write a typed change: only create can make one.
template <class... Arguments>
concept BuildableWithoutCreate = requires(Arguments&... arguments) {
    ScriptStore({}, arguments...);
};
static_assert(!BuildableWithoutCreate<std::optional<fs::path>, MainQueue, const Clock>);

TEST_F(ScriptStoreTests, DelayedSavesWriteOnceAfterTheLastRequestAndNoOtherSaveWritesTwice) {
    auto store = makeStore();
    store->createScript(std::nullopt, "One", "Body");
    const auto afterCreate = fingerprint();

    // Two requests 100 ms apart: one write, 400 ms after the second.
    store->scheduleDebouncedSave(400);
    queue.advance(100ms);
    store->scheduleDebouncedSave(400);
    queue.advance(399ms);
    EXPECT_EQ(fingerprint(), afterCreate) << "nothing written before the wait ends";
    queue.advance(1ms);
    const auto afterDelayed = fingerprint();
    EXPECT_NE(afterDelayed, afterCreate);
    queue.advance(2s);
    EXPECT_EQ(fingerprint(), afterDelayed) << "one write only";

    // A delayed save followed at once by an immediate save: one write, at once.
    store->scheduleDebouncedSave(400);
    store->saveImmediately();
    const auto afterImmediate = fingerprint();
    EXPECT_NE(afterImmediate, afterDelayed);
    queue.advance(1s);
    EXPECT_EQ(fingerprint(), afterImmediate);

    // A flush writes a pending save at once and only then.
    store->flushPendingSave();
    EXPECT_EQ(fingerprint(), afterImmediate) << "nothing pending, nothing written";
    store->scheduleDebouncedSave(400);
    store->flushPendingSave();
    const auto afterFlush = fingerprint();
    EXPECT_NE(afterFlush, afterImmediate);
    queue.advance(1s);
    EXPECT_EQ(fingerprint(), afterFlush);
}

TEST_F(ScriptStoreTests, ReleasingAStoreWithAPendingSaveWritesIt) {
    auto store = makeStore();
    const ScriptDocument created = store->createScript(std::nullopt, "Draft", "First words");
    store->updateScript(created.id, std::nullopt, std::string("First words, then more"), std::nullopt, true);
    store.reset();
    const auto stored = storedLibrary();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->scripts.size(), 1u);
    EXPECT_EQ(stored->scripts[0].body, "First words, then more");
    const auto written = fingerprint();
    queue.advance(1s); // the delayed task finds no store and writes nothing
    EXPECT_EQ(fingerprint(), written);
}

// --- Reloading

TEST_F(ScriptStoreTests, AnUnforcedReloadReadsOnlyWhenTheFingerprintChanged) {
    auto store = makeStore();
    store->createScript(std::nullopt, "Alpha", "Body");
    // Same size, same inode, same modification time: only a reader that reads sees "Gamma".
    rewriteKeepingFingerprint("Alpha", "Gamma");
    EXPECT_FALSE(store->reloadFromDiskIfNeeded(false)) << "right after its own save the store reads nothing";
    EXPECT_EQ(titles(store->scripts()), std::vector<std::string>{"Alpha"});
    EXPECT_TRUE(store->reloadFromDiskIfNeeded(true)) << "a forced reload reads";
    EXPECT_EQ(titles(store->scripts()), std::vector<std::string>{"Gamma"});
    EXPECT_FALSE(store->reloadFromDiskIfNeeded(true)) << "a forced reload of an unchanged file";
}

TEST_F(ScriptStoreTests, AnIdenticalRewriteIsReadSilentlyAndItsFingerprintTaken) {
    auto store = makeStore();
    store->createScript(std::nullopt, "Alpha", "Body");
    writeLibrary(*storedLibrary()); // another process writes the same content: a new file
    int notifications = 0;
    ObservationTracker reader([&] { ++notifications; });
    reader.track([&] {
        store->folders();
        store->scripts();
        store->settings();
        store->deletedScriptTombstones();
        store->deletedFolderTombstones();
    });
    EXPECT_FALSE(store->reloadFromDiskIfNeeded(false));
    EXPECT_EQ(notifications, 0);
    // The new fingerprint was taken: a change that keeps it is not read by an unforced reload.
    rewriteKeepingFingerprint("Alpha", "Gamma");
    EXPECT_FALSE(store->reloadFromDiskIfNeeded(false));
    EXPECT_EQ(titles(store->scripts()), std::vector<std::string>{"Alpha"});
}

TEST_F(ScriptStoreTests, AReloadThatFindsNoLibraryKeepsTheStore) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& libraryFile);
    };
    const Case cases[] = {
        {"deleted", [](const fs::path& file) { fs::remove(file); }},
        {"not JSON", [](const fs::path& file) { std::ofstream(file, std::ios::trunc) << "nope"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storage);
        auto store = makeStore();
        store->createScript(std::nullopt, "Kept", "Body");
        c.spoil(libraryFile());
        EXPECT_FALSE(store->reloadFromDiskIfNeeded(false));
        EXPECT_FALSE(store->reloadFromDiskIfNeeded(true));
        EXPECT_EQ(titles(store->scripts()), std::vector<std::string>{"Kept"});
    }
}

TEST_F(ScriptStoreTests, NowIsTakenInWholeSecondsSoTheStoresOwnEditsReadBackUnchanged) {
    clock.advance(1500ms); // half a second into a second
    auto store = makeStore(true);
    const ScriptDocument created = store->createScript(std::nullopt, "Fresh", "Body");
    store->togglePin(created.id);
    store->createFolder("Mine", "star");
    EXPECT_EQ(created.createdAt, start() + 1s);
    EXPECT_FALSE(store->reloadFromDiskIfNeeded(true));
}

// --- Save failures

TEST_F(ScriptStoreTests, AFailedSaveKeepsTheContentAndTheFingerprint) {
    auto store = makeStore();
    store->createScript(std::nullopt, "Saved", "Body");
    const auto saved = fingerprint();
    // The lock file cannot be opened: every save fails until it can.
    fs::remove(storage / "library.lock");
    fs::create_directory(storage / "library.lock");
    store->createScript(std::nullopt, "Unsaved", "Body");
    EXPECT_EQ(titles(store->scripts()), (std::vector<std::string>{"Unsaved", "Saved"}));
    EXPECT_EQ(fingerprint(), saved);
    // The fingerprint kept its value: an unforced reload still sees the file as the store knew it.
    rewriteKeepingFingerprint("Saved", "Xaved");
    EXPECT_FALSE(store->reloadFromDiskIfNeeded(false));
    EXPECT_EQ(titles(store->scripts()), (std::vector<std::string>{"Unsaved", "Saved"}));

    fs::remove(storage / "library.lock");
    store->saveImmediately();
    ASSERT_TRUE(storedLibrary().has_value());
    EXPECT_EQ(titles(storedLibrary()->scripts), (std::vector<std::string>{"Unsaved", "Saved"}));
}

TEST_F(ScriptStoreTests, ASaveBelowARegularFileReportsNothingAndKeepsTheContent) {
    writeBytes(directory.path() / "plain-file", "not a directory");
    // No lock can be taken there, and there is no library file: the store is seeded in memory.
    auto store = ScriptStore::create(directory.path() / "plain-file" / "Library", true, queue, clock);
    EXPECT_EQ(store->scripts().size(), 3u);
    const ScriptDocument created = store->createScript(std::nullopt, "In memory", "Body");
    store->updateScript(created.id, std::nullopt, std::string("More"), std::nullopt, true);
    queue.advance(1s);
    ASSERT_EQ(store->scripts().size(), 4u);
    EXPECT_EQ(store->scripts()[0].title, "In memory");
    EXPECT_EQ(store->scripts()[0].body, "More");
    EXPECT_FALSE(store->reloadFromDiskIfNeeded(false));
    EXPECT_EQ(store->scripts().size(), 4u);
}

TEST_F(ScriptStoreTests, AnUndecodableFileIsMovedAsideBeforeTheFirstSave) {
    const std::string garbage = "{\"scripts\": [truncated";
    writeBytes(libraryFile(), garbage);
    clock.advance(26s + 500ms);
    auto store = makeStore(true);
    EXPECT_TRUE(store->scripts().empty()) << "never seeded over";
    store->createScript(std::nullopt, "After", "Body");
    EXPECT_EQ(FileSystem::readFile(storage / "library.json.unreadable-20250314T090026Z"), garbage);
    ASSERT_TRUE(storedLibrary().has_value());
    EXPECT_EQ(titles(storedLibrary()->scripts), std::vector<std::string>{"After"});

    // A second undecodable file in the same second gets a name of its own.
    writeBytes(libraryFile(), "also garbage");
    store->createScript(std::nullopt, "Again", "Body");
    EXPECT_EQ(FileSystem::readFile(storage / "library.json.unreadable-20250314T090026Z"), garbage);
    EXPECT_EQ(FileSystem::readFile(storage / "library.json.unreadable-20250314T090026Z-2"), "also garbage");
    EXPECT_EQ(titles(storedLibrary()->scripts), (std::vector<std::string>{"Again", "After"}));
}

TEST_F(ScriptStoreTests, AFileThatCannotBeReadMakesSavesFailUntilItCanBeRead) {
    auto store = makeStore();
    store->createScript(std::nullopt, "Mine", "Body");
    fs::remove(libraryFile());
    fs::create_directory(libraryFile()); // exists, has attributes, cannot be read as a file
    store->createScript(std::nullopt, "Mine too", "Body");
    EXPECT_TRUE(fs::is_directory(libraryFile())) << "neither replaced nor moved aside";
    EXPECT_EQ(directoryEntries(storage),
              (std::vector<std::string>{"Scripts", "library.json", "library.lock"}));
    EXPECT_EQ(titles(store->scripts()), (std::vector<std::string>{"Mine too", "Mine"}));

    fs::remove(libraryFile());
    PersistedLibrary theirs;
    theirs.scripts.push_back(script(9, "Theirs"));
    writeLibrary(theirs);
    store->saveImmediately();
    EXPECT_EQ(titles(storedLibrary()->scripts), (std::vector<std::string>{"Mine too", "Theirs"}))
        << "once the file can be read, the save merges: Mine, which the other writer removed, stays removed";
}

// --- Merging with another writer

TEST_F(ScriptStoreTests, ASaveMergesWhatAnotherProcessWroteAndAssignsTheResult) {
    auto store = makeStore();
    const ScriptDocument typed = store->createScript(std::nullopt, "Typed", "Start");
    const ScriptDocument shared = store->createScript(std::nullopt, "Shared", "Start");
    clock.advance(5s);
    other.mutate([&](PersistedLibrary& library) {
        library.scripts.insert(library.scripts.begin(), script(7, "From AI"));
        for (ScriptDocument& each : library.scripts) {
            if (each.id == shared.id) {
                each.isPinned = true;
                each.updatedAt = start() + 5s;
            }
        }
    });
    int scriptNotifications = 0;
    int folderNotifications = 0;
    ObservationTracker scriptsReader([&] { ++scriptNotifications; });
    ObservationTracker foldersReader([&] { ++folderNotifications; });
    scriptsReader.track([&] { store->scripts(); });
    foldersReader.track([&] { store->folders(); });

    clock.advance(2s);
    store->updateScript(typed.id, std::nullopt, std::string("Start, typed on"), std::nullopt, true);
    store->updateScript(shared.id, std::string("Shared, retitled"), std::nullopt, std::nullopt, true);
    scriptNotifications = 0;
    queue.advance(400ms);

    const auto stored = storedLibrary();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(titles(stored->scripts), (std::vector<std::string>{"From AI", "Shared, retitled", "Typed"}));
    EXPECT_EQ(stored->scripts[1].isPinned, true) << "the other writer's pin";
    EXPECT_EQ(stored->scripts[1].updatedAt, start() + 7s) << "the later of the two";
    EXPECT_EQ(stored->scripts[2].body, "Start, typed on");
    EXPECT_EQ(store->scripts(), stored->scripts);
    EXPECT_EQ(scriptNotifications, 1) << "the merged scripts are assigned once";
    EXPECT_EQ(folderNotifications, 0);
    EXPECT_FALSE(store->reloadFromDiskIfNeeded(true));
}

TEST_F(ScriptStoreTests, AReloadKeepsAnEditWaitingForItsSaveAndTheSaveStaysPending) {
    auto store = makeStore();
    const ScriptDocument mine = store->createScript(std::nullopt, "Mine", "Start");
    store->updateScript(mine.id, std::nullopt, std::string("Typed, not saved"), std::nullopt, true);
    other.mutate([&](PersistedLibrary& library) { library.scripts.push_back(script(8, "From AI")); });

    EXPECT_TRUE(store->reloadFromDiskIfNeeded(false));
    ASSERT_EQ(titles(store->scripts()), (std::vector<std::string>{"Mine", "From AI"}));
    EXPECT_EQ(store->scripts()[0].body, "Typed, not saved");
    EXPECT_EQ(storedLibrary()->scripts[0].body, "Start") << "a reload writes nothing";

    queue.advance(400ms);
    const auto stored = storedLibrary();
    ASSERT_EQ(titles(stored->scripts), (std::vector<std::string>{"Mine", "From AI"}));
    EXPECT_EQ(stored->scripts[0].body, "Typed, not saved");
    EXPECT_FALSE(store->reloadFromDiskIfNeeded(false));
}

TEST_F(ScriptStoreTests, AssigningAFieldAnEqualValueNotifiesNobodyAndAssignmentsDoNotSave) {
    auto store = makeStore(true);
    const auto seeded = fingerprint();
    int notifications = 0;
    ObservationTracker reader([&] { ++notifications; });
    reader.track([&] { store->folders(); });
    store->setFolders(std::vector<ScriptFolder>(store->folders()));
    EXPECT_EQ(notifications, 0);
    store->setFolders({});
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(fingerprint(), seeded);
    queue.advance(1s);
    EXPECT_EQ(fingerprint(), seeded);
}

// A writer thread changes the library as fast as it can while the store saves after every edit:
// no change of either side is lost. A store that wrote without merging drops some of the writer's
// scripts. A fingerprint taken just after the lock is released is not caught here: that window is
// microseconds wide and the writer practically never gets in.
TEST_F(ScriptStoreTests, ConcurrentSavesAndForeignWritesLoseNothing) {
    auto store = makeStore();
    const ScriptDocument mine = store->createScript(std::nullopt, "Mine", "0");
    constexpr int foreignScripts = 150;
    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        const ScriptLibraryRepository repository(storage);
        for (int n = 1; n <= foreignScripts; ++n) {
            repository.mutate(
                [&](PersistedLibrary& library) { library.scripts.push_back(script(n, "Foreign")); });
        }
        writerDone = true;
    });
    int edits = 0;
    while (!writerDone || edits < 50) {
        ++edits;
        store->updateScript(mine.id, std::nullopt, std::to_string(edits), std::nullopt, false);
    }
    writer.join();
    store->reloadFromDiskIfNeeded(false);
    const auto stored = storedLibrary();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->scripts.size(), static_cast<std::size_t>(foreignScripts + 1));
    EXPECT_EQ(stored->scripts[0].body, std::to_string(edits));
    EXPECT_EQ(store->scripts(), stored->scripts);
}

} // namespace
} // namespace morvane

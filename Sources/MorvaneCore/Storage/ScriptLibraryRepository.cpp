#include "MorvaneCore/Storage/ScriptLibraryRepository.h"

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/Environment.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/ISO8601.h"
#include "MorvaneCore/Platform/detail/ParallelMap.h"
#include "MorvaneCore/Text/Unicode.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace morvane {

namespace {

constexpr std::size_t maximumSlugLength = 48;
// A file name holds at most 255 bytes, and the mirror's name adds "-", eight id digits and ".md".
constexpr std::size_t maximumSlugBytes = 255 - 12;
constexpr std::string_view untitledSlug = "Untitled-Script";
// 2001-01-01T00:00:00Z, the reference date of fingerprints, in seconds since the Unix epoch.
constexpr std::int64_t referenceDateUnixSeconds = 978'307'200;

std::string libraryUnreadableMessage(std::string_view reason) {
    std::string message = "library.json cannot be read: ";
    message.append(reason);
    return message;
}

// The non-empty value of an environment variable.
std::optional<std::filesystem::path> environmentPath(const char* name) {
    const std::optional<std::string_view> value = Environment::value(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(*value);
}

bool isASCIILetterOrDigit(char character) noexcept {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9');
}

// Builds a slug from characters classified as kept (letters, numbers) or not.
class SlugBuilder {
public:
    void keep(std::string_view character) {
        slug_.append(character);
        ++count_;
        lastWasSeparator_ = false;
    }
    void separate() {
        if (count_ > 0 && !lastWasSeparator_) {
            slug_.push_back('-');
            ++count_;
            lastWasSeparator_ = true;
        }
    }
    bool full() const noexcept { return count_ >= maximumSlugLength; }
    bool fits(std::string_view character) const noexcept {
        return slug_.size() + character.size() <= maximumSlugBytes;
    }

    std::string finish() && {
        while (!slug_.empty() && slug_.back() == '-') {
            slug_.pop_back();
        }
        return slug_.empty() ? std::string(untitledSlug) : std::move(slug_);
    }

private:
    std::string slug_;
    std::size_t count_ = 0; // characters in slug_
    bool lastWasSeparator_ = false;
};

// Appends `value` in double quotes with backslashes doubled and double quotes escaped.
void appendQuoted(std::string& out, std::string_view value) {
    out.push_back('"');
    for (char character : value) {
        if (character == '\\' || character == '"') {
            out.push_back('\\');
        }
        out.push_back(character);
    }
    out.push_back('"');
}

// The mirror's file name: slug of the display title, "-", the first 8 id digits in lower case.
std::string mirrorFileName(const ScriptDocument& script, std::string_view displayTitle) {
    std::string name = ScriptLibraryRepository::sanitizeFilenameSlug(displayTitle);
    name.push_back('-');
    name.append(script.id.lowercaseString(), 0, 8);
    name.append(".md");
    return name;
}

bool hasMarkdownExtension(std::string_view name) noexcept {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 3) {
        return false;
    }
    const char m = name[dot + 1];
    const char d = name[dot + 2];
    return (m == 'm' || m == 'M') && (d == 'd' || d == 'D');
}

// Seconds since the reference date as the shortest text that reads back as the same double,
// with at least one digit after the decimal point.
std::string referenceDateSeconds(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    const auto wholeSeconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto nanoseconds = (sinceEpoch - wholeSeconds).count();
    const double seconds = static_cast<double>(wholeSeconds.count() - referenceDateUnixSeconds) +
                           static_cast<double>(nanoseconds) / 1e9;
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    std::string result(text, error == std::errc() ? end : text);
    if (result.find('.') == std::string::npos) {
        result += ".0";
    }
    return result;
}

} // namespace

ScriptLibraryRepository::ScriptLibraryRepository(std::optional<std::filesystem::path> storageDirectory,
                                                 const Clock& clock)
    : storageDirectory_(storageDirectory ? std::move(*storageDirectory) : defaultStorageDirectory()),
      clock_(&clock) {}

std::filesystem::path ScriptLibraryRepository::defaultStorageDirectory() {
    std::optional<std::filesystem::path> base;
    // The data home must be absolute to count; a relative value is ignored.
    if (auto dataHome = environmentPath("XDG_DATA_HOME"); dataHome && dataHome->is_absolute()) {
        base = std::move(dataHome);
    } else if (auto home = environmentPath("HOME")) {
        base = *home / ".local" / "share";
    } else {
        base = environmentPath("TMPDIR").value_or("/tmp");
    }
    return *base / "Morvane";
}

std::optional<PersistedLibrary> ScriptLibraryRepository::load() const noexcept {
    try {
        return LibraryFileLock::withSharedLock(lockFileURL(), [&]() -> std::optional<PersistedLibrary> {
            PersistedLibrary library = PersistedLibrary::readFile(libraryFileURL(), *clock_);
            library.settings.clamp();
            return library;
        });
    } catch (...) {
        return std::nullopt;
    }
}

void ScriptLibraryRepository::save(const PersistedLibrary& library) const {
    LibraryFileLock::withExclusiveLock(lockFileURL(), [&] { writeLibraryUnlocked(library); });
}

std::optional<PersistedLibrary> ScriptLibraryRepository::loadExisting() const {
    return LibraryFileLock::withSharedLock(lockFileURL(), [&] { return readExistingUnlocked(); });
}

ScriptLibraryRepository::LibraryFileRead ScriptLibraryRepository::readUnlocked() const {
    LibraryFileRead read;
    try {
        read.library = PersistedLibrary::readFile(libraryFileURL(), *clock_);
        read.library->settings.clamp();
        read.outcome = LibraryFileRead::Outcome::decoded;
    } catch (const FileError& error) {
        if (error.errorNumber() == ENOENT) {
            read.outcome = LibraryFileRead::Outcome::missing;
        } else {
            read.outcome = LibraryFileRead::Outcome::unreadable;
            read.failure = error.what();
        }
    } catch (const std::runtime_error& error) { // JSONError, JSONDecodingError
        read.outcome = LibraryFileRead::Outcome::undecodable;
        read.failure = error.what();
    }
    return read;
}

std::optional<PersistedLibrary> ScriptLibraryRepository::readExistingUnlocked() const {
    LibraryFileRead read = readUnlocked();
    switch (read.outcome) {
    case LibraryFileRead::Outcome::decoded:
        return std::move(read.library);
    case LibraryFileRead::Outcome::missing:
        return std::nullopt;
    case LibraryFileRead::Outcome::undecodable:
    case LibraryFileRead::Outcome::unreadable:
        break;
    }
    throw ScriptLibraryError(libraryUnreadableMessage(read.failure));
}

PersistedLibrary ScriptLibraryRepository::readForMutationUnlocked() const {
    std::optional<PersistedLibrary> library = readExistingUnlocked();
    return library ? std::move(*library) : PersistedLibrary{};
}

void ScriptLibraryRepository::finishMutationUnlocked(PersistedLibrary& library) const {
    library.settings.clamp();
    writeLibraryUnlocked(library);
}

void ScriptLibraryRepository::writeLibraryUnlocked(const PersistedLibrary& library) const {
    FileSystem::createDirectories(storageDirectory_);
    // The exclusive lock is held: no other writer can be between its temporary file and the rename.
    FileSystem::removeLeftoverTemporaryFiles(libraryFileURL());
    library.writeFile(libraryFileURL(), FileSystem::Durability::durable);
    syncMarkdownMirrorsUnlocked(library);
}

void ScriptLibraryRepository::syncMarkdownMirrorsUnlocked(const PersistedLibrary& library) const noexcept {
    try {
        const std::filesystem::path directory = scriptsMirrorDirectory();
        try {
            FileSystem::createDirectories(directory);
        } catch (const std::exception&) {
            return;
        }

        // One name per id: the first folder of an id wins.
        std::unordered_map<UUID, const std::string*> folderNames;
        folderNames.reserve(library.folders.size());
        for (const auto& folder : library.folders) {
            folderNames.try_emplace(folder.id, &folder.name);
        }

        std::vector<const ScriptDocument*> active;
        active.reserve(library.scripts.size());
        for (const auto& script : library.scripts) {
            if (!script.deletedAt) {
                active.push_back(&script);
            }
        }
        const auto render = [&](const ScriptDocument& script, std::string_view displayTitle) {
            const std::string* folderName = nullptr;
            if (script.folderID) {
                if (auto found = folderNames.find(*script.folderID); found != folderNames.end()) {
                    folderName = found->second;
                }
            }
            return renderMarkdownMirror(script, displayTitle, folderName, ISO8601::format(script.updatedAt));
        };

        // Comparing every mirror with its file is most of the work and touches one file per
        // script, so it runs on several threads; only what differs is kept for writing.
        struct MirrorCheck {
            std::string name;
            std::optional<std::string> pendingText; // absent: the file already holds the mirror
        };
        std::vector<MirrorCheck> checks = parallelMap<MirrorCheck>(active.size(), [&](std::size_t index) {
            thread_local std::string scratch;
            const ScriptDocument& script = *active[index];
            const std::string displayTitle = script.displayTitle();
            MirrorCheck check{mirrorFileName(script, displayTitle), render(script, displayTitle)};
            if (FileSystem::fileHoldsExactly(directory / check.name, *check.pendingText, scratch)) {
                check.pendingText.reset();
            }
            return check;
        });

        // Writes go in library order, and the first failure ends the sync. Scripts that share a
        // mirror name write one file in turn, so each of those is compared again just before its
        // write, as if the checks had run one after the other.
        std::unordered_set<std::string> expectedNames;
        std::unordered_set<std::string> sharedNames;
        expectedNames.reserve(checks.size());
        for (const MirrorCheck& check : checks) {
            if (!expectedNames.insert(check.name).second) {
                sharedNames.insert(check.name);
            }
        }
        std::string scratch;
        for (std::size_t index = 0; index < checks.size(); ++index) {
            MirrorCheck& check = checks[index];
            const std::filesystem::path file = directory / check.name;
            if (sharedNames.contains(check.name)) {
                check.pendingText = render(*active[index], active[index]->displayTitle());
                if (FileSystem::fileHoldsExactly(file, *check.pendingText, scratch)) {
                    continue;
                }
            }
            if (!check.pendingText) {
                continue;
            }
            try {
                FileSystem::writeFileAtomically(file, *check.pendingText, FileSystem::Durability::fast);
            } catch (const std::exception&) {
                return; // later mirrors stay as they are until the next write
            }
        }

        std::vector<std::string> entries;
        try {
            entries = FileSystem::listDirectory(directory);
        } catch (const std::exception&) {
            return;
        }
        for (const auto& name : entries) {
            // A mirror's temporary file left by a writer that died before its rename: no mirror
            // is being written while the library lock is held.
            const auto target = FileSystem::temporaryFileTarget(name);
            const bool leftover = target && hasMarkdownExtension(*target);
            if (!leftover &&
                (name.starts_with('.') || !hasMarkdownExtension(name) || expectedNames.contains(name))) {
                continue;
            }
            try {
                FileSystem::removeFile(directory / name);
            } catch (const std::exception&) {
                // Left for a later sync; the other entries are still handled.
            }
        }
    } catch (...) {
        // Out of memory: the mirrors stay stale until a later write.
    }
}

std::string ScriptLibraryRepository::renderMarkdownMirror(const ScriptDocument& script,
                                                          std::string_view displayTitle,
                                                          const std::string* folderName,
                                                          std::string_view updatedAt) {
    std::string text;
    text.reserve(script.body.size() + script.title.size() + 160);
    text.append("---\nid: ").append(script.id.uuidString());
    text.append("\ntitle: ");
    appendQuoted(text, displayTitle);
    if (folderName != nullptr && !folderName->empty()) {
        text.append("\nfolder: ");
        appendQuoted(text, *folderName);
    }
    text.append("\npinned: ").append(script.isPinned ? "true" : "false");
    text.append("\ntarget_wpm: ").append(std::to_string(script.targetWPM));
    text.append("\nupdated_at: ").append(updatedAt);
    text.append("\n---\n\n").append(script.body);
    return text;
}

std::filesystem::path ScriptLibraryRepository::mirrorFileURL(const ScriptDocument& script) const {
    return scriptsMirrorDirectory() / mirrorFileName(script, script.displayTitle());
}

std::string ScriptLibraryRepository::sanitizeFilenameSlug(std::string_view title) {
    SlugBuilder slug;
    if (Unicode::isASCII(title)) {
        // Diacritic folding leaves ASCII unchanged, and every ASCII letter or digit is one
        // character of its own (a CR LF pair is one character, but two separators make one "-").
        for (const char& character : title) {
            if (isASCIILetterOrDigit(character)) {
                slug.keep(std::string_view(&character, 1));
            } else {
                slug.separate();
            }
            if (slug.full()) {
                break;
            }
        }
        return std::move(slug).finish();
    }
    const std::string folded = Unicode::foldDiacritics(title);
    for (std::string_view character : Unicode::characters(folded)) {
        std::size_t index = 0;
        const char32_t first = Unicode::decodeNext(character, index);
        // A letter that prefixes the next character (a Prepend letter such as U+0D4E) carries that
        // character with it; a "/" or NUL carried so would make the name no single file's name.
        if ((Unicode::isLetter(first) || Unicode::isNumber(first)) &&
            character.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos) {
            // Characters with spacing marks can be many bytes each: stop before the name gets too long.
            if (!slug.fits(character)) {
                break;
            }
            slug.keep(character);
        } else {
            slug.separate();
        }
        if (slug.full()) {
            break;
        }
    }
    return std::move(slug).finish();
}

std::optional<std::string> ScriptLibraryRepository::currentFileFingerprint() const noexcept {
    try {
        const auto attributes = FileSystem::attributes(libraryFileURL());
        if (!attributes) {
            return std::nullopt;
        }
        std::string fingerprint = std::to_string(attributes->fileNumber);
        fingerprint.push_back(':');
        fingerprint.append(std::to_string(attributes->size));
        fingerprint.push_back(':');
        fingerprint.append(referenceDateSeconds(attributes->modificationDate));
        return fingerprint;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace morvane

#include "MorvaneCore/Import/detail/ScriptImport.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneCore/Workspace/ScriptStore.h"

namespace morvane {

ScriptDocument ScriptStore::importFile(const std::filesystem::path& fileURL, std::optional<UUID> folderID) {
    // Read and convert before touching the store, so that a failure leaves it as it was.
    const std::string bytes = FileSystem::readFile(fileURL);
    // A Linux file name is bytes; the title made of it must be text.
    ScriptImport::ImportedText imported =
        ScriptImport::importedText(Unicode::wellFormedUTF8(fileURL.filename().string()), bytes);
    return createScript(folderID, std::move(imported.title), std::move(imported.body));
}

} // namespace morvane

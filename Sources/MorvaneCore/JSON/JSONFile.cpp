/*
 * Funnels both JSON file interfaces, the JSONFile functions and the JSONValue members, into
 * JSONValue::FileAccess. The members call JSONFile, which turns an optional sink or source into a
 * pointer, null when there is none.
 */
#include "MorvaneCore/JSON/JSONFile.h"

namespace morvane {

namespace JSONFile {

JSONValue read(const std::filesystem::path& path) {
    return JSONValue::FileAccess::read(path, nullptr);
}

JSONValue read(const std::filesystem::path& path, ElementSink& elementSink) {
    // Callbacks run during parsing, so a document that fails halfway has already shown its earlier
    // members to the sink. With a repeated root key the sink sees each occurrence, though the
    // result keeps the last.
    return JSONValue::FileAccess::read(path, &elementSink);
}

void write(const JSONValue& value, const std::filesystem::path& path, JSONWriteStyle style,
           FileSystem::Durability durability) {
    JSONValue::FileAccess::write(value, path, style, durability, nullptr);
}

void write(const JSONValue& value, const std::filesystem::path& path, JSONWriteStyle style,
           FileSystem::Durability durability, const ElementSource& elementSource) {
    JSONValue::FileAccess::write(value, path, style, durability, &elementSource);
}

} // namespace JSONFile

JSONValue JSONValue::parseFile(const std::filesystem::path& path) {
    return JSONFile::read(path);
}

JSONValue JSONValue::parseFile(const std::filesystem::path& path, RootArrayElementSink& elementSink) {
    return JSONFile::read(path, elementSink);
}

void JSONValue::writeFile(const std::filesystem::path& path, JSONWriteStyle style,
                          FileSystem::Durability durability) const {
    JSONFile::write(*this, path, style, durability);
}

void JSONValue::writeFile(const std::filesystem::path& path, JSONWriteStyle style,
                          FileSystem::Durability durability,
                          const RootArrayElementSource& elementSource) const {
    // `*this` goes down by reference, so this layer copies no tree.
    JSONFile::write(*this, path, style, durability, elementSource);
}

} // namespace morvane

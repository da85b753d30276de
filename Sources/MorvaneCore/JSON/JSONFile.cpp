/*
 * Connects the JSON codec to the file system, with the public overloads reduced to one read helper
 * and one write helper. A null sink or source pointer stands for the overload without one. Reading
 * fills a per-thread buffer that later reads on the same thread use again, so its contents last
 * only until the next read.
 */
#include "MorvaneCore/JSON/JSONFile.h"

#include "MorvaneCore/JSON/detail/JSONCodec.h"

namespace morvane::JSONFile {

namespace {

// The file is read straight into this thread's padded read buffer and parsed from there.
JSONValue readFile(const std::filesystem::path& path, ElementSink* elementSink) {
    FileSystem::ReadBuffer& buffer = JSONCodec::threadReadBuffer();
    // Drops an oversized buffer so that one huge file does not hold its memory for the thread's
    // lifetime. As a destructor it runs after parsing has finished with the buffer, and also when
    // reading or parsing throws.
    struct ReleaseIfHuge {
        FileSystem::ReadBuffer& buffer;
        ~ReleaseIfHuge() {
            if (buffer.capacity > JSONCodec::reusableCapacity) {
                buffer = FileSystem::ReadBuffer{};
            }
        }
    } releaseIfHuge{buffer};
    // The codec's padding is requested here because the parser works directly on this buffer.
    const std::size_t length = FileSystem::readFile(path, buffer, JSONCodec::padding);
    return JSONCodec::parse(buffer, length, elementSink);
}

// The text is written from this thread's write buffer, where the writer left it.
void writeFile(const JSONValue& value, const std::filesystem::path& path, JSONWriteStyle style,
               FileSystem::Durability durability, const ElementSource* elementSource) {
    JSONCodec::write(value, style, elementSource,
                     [&](std::string_view text) { FileSystem::writeFileAtomically(path, text, durability); });
}

} // namespace

JSONValue read(const std::filesystem::path& path) {
    return readFile(path, nullptr);
}

JSONValue read(const std::filesystem::path& path, ElementSink& elementSink) {
    return readFile(path, &elementSink);
}

void write(const JSONValue& value, const std::filesystem::path& path, JSONWriteStyle style,
           FileSystem::Durability durability) {
    writeFile(value, path, style, durability, nullptr);
}

void write(const JSONValue& value, const std::filesystem::path& path, JSONWriteStyle style,
           FileSystem::Durability durability, const ElementSource& elementSource) {
    writeFile(value, path, style, durability, &elementSource);
}

} // namespace morvane::JSONFile

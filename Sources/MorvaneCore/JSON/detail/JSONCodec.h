#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/FileSystem.h"

#include <cstddef>
#include <functional>
#include <string_view>

// What JSONValue's reader and writer share with JSONFile: a text is parsed from a padded buffer,
// which JSONFile::read fills straight from the file, and a document is written into this thread's
// write buffer, out of which JSONFile::write hands it to the file. Each thread has its own buffers.
namespace morvane::JSONCodec {

// The bytes past a text's end that the parser may read (simdjson's padding): a buffer that a
// text of n bytes is parsed from has room for n + padding.
inline constexpr std::size_t padding = 64;

// A document up to this size reuses this thread's buffers and parser; a larger one gets a parser
// of its own, and a buffer grown past it is released afterwards, so that one huge document does
// not pin its memory for good.
inline constexpr std::size_t reusableCapacity = std::size_t(128) << 20;

// This thread's read buffer; its holder releases it when a read left it above reusableCapacity.
FileSystem::ReadBuffer& threadReadBuffer() noexcept;

// Reads the first `length` bytes of `buffer` as JSONValue::parse does, showing the document to
// `elementSink` when there is one; the padding after them is overwritten.
JSONValue parse(const FileSystem::ReadBuffer& buffer, std::size_t length,
                JSONValue::RootArrayElementSink* elementSink);

// Writes `value` as JSONValue::serialized does, the root's array elements taken from
// `elementSource` when there is one, into this thread's write buffer, and hands the text to `use`
// before anything else can reuse the buffer. Throws JSONError, before calling `use`, when the
// value cannot be written.
void write(const JSONValue& value, JSONWriteStyle style,
           const JSONValue::RootArrayElementSource* elementSource,
           const std::function<void(std::string_view)>& use);

} // namespace morvane::JSONCodec

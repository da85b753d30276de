#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/FileSystem.h"

#include <filesystem>

// JSON documents in files: read straight into the parser's buffer, written from the writer's
// buffer and replaced atomically. Any thread may call these; each thread keeps its own buffers,
// and writers of one file must hold that file's lock.
namespace morvane::JSONFile {

using ElementSink = JSONValue::RootArrayElementSink;
using ElementSource = JSONValue::RootArrayElementSource;

// Reads the file as FileSystem::readFile does (failing with its FileError), then parses it as
// JSONValue::parse does (failing with JSONError).
JSONValue read(const std::filesystem::path& path);
// The same, showing the document to `elementSink` while it is read.
JSONValue read(const std::filesystem::path& path, ElementSink& elementSink);

// Replaces the file with value.serialized(style) as FileSystem::writeFileAtomically does. Fails
// with JSONError before touching the file when the value cannot be written, else as
// writeFileAtomically does.
void write(const JSONValue& value, const std::filesystem::path& path, JSONWriteStyle style,
           FileSystem::Durability durability);
// The same, with the root's array elements taken from `elementSource`.
void write(const JSONValue& value, const std::filesystem::path& path, JSONWriteStyle style,
           FileSystem::Durability durability, const ElementSource& elementSource);

} // namespace morvane::JSONFile

#pragma once

namespace quillary {

// The picture pipeline (libvips and its codecs) and the page renderer (poppler) are libraries
// of their own that the engine opens on first use, so that a run that never touches a picture
// or a page never maps them: together they bring about seventy libraries whose loading
// dominates the start of a short run.

/// Opens the engine library `fileName` from the folder the engine itself was loaded from
/// (the same folder in a build tree and in an installed one), resolving all its symbols now,
/// and returns the address of its function `entryName`. A library already loaded (a program
/// that links it directly) is not loaded again. Libraries are never closed.
///
/// Throws std::runtime_error naming the file and the dynamic loader's reason when the
/// library is missing, cannot be loaded, or lacks the entry. Thread-safe.
void* openEngineModule(const char* fileName, const char* entryName);

} // namespace quillary

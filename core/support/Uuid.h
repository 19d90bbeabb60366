#pragma once

#include <string>

namespace quillary {

/// A new random (version 4) UUID in its 36-character upper-case text form,
/// e.g. "3F2504E0-4F89-41D3-9A0C-0305E82C3301". 122 of its bits come from the system's
/// cryptographic random source, so two values never collide in practice.
///
/// Throws std::system_error when the random source cannot be read.
std::string randomUuidString();

} // namespace quillary

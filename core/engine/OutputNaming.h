#pragma once

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

namespace quillary {

/// The longest file name, in bytes, that a folder on this system may hold when nothing
/// better is known (Linux's NAME_MAX).
inline constexpr std::size_t defaultNameLimit = 255;

/// The longest file name, in bytes, that `folder` allows (pathconf's _PC_NAME_MAX), or
/// defaultNameLimit when the system cannot say.
std::size_t fileNameLimit(const std::filesystem::path& folder);

/// `stem` followed by `tail`, with `stem` shortened from its end until the whole name takes
/// at most `limit` bytes. The cut falls between characters, never inside a UTF-8 sequence (a
/// byte that is not part of valid UTF-8 counts as a character of its own, so names in other
/// encodings are cut too), and spaces and dots left at the cut are removed as well, so that
/// the stem ends neither in the middle of a word's blank nor in what looks like an
/// extension. When `tail` alone is longer than `limit`, the tail is kept whole and the stem
/// dropped: the caller's folder then refuses the name with its own error.
std::string fitFileName(std::string_view stem, std::string_view tail, std::size_t limit);

/// The file name a watermarked copy is offered under: the source's name without its last
/// extension, then "_watermarked." and `extension` ("report.final.pdf", "pdf" →
/// "report.final_watermarked.pdf"), shortened with fitFileName to at most `limit` bytes.
std::string watermarkedFileName(std::string_view sourceFileName, std::string_view extension,
                                std::size_t limit = defaultNameLimit);

/// Where a batch writes the copy of `sourceFileName` in `folder`: the source's stem, then
/// "_watermarked.`extension`"; or, while something (a file, a
/// folder, even a dangling link) is already there, the same name with " 2", " 3" … before
/// the extension. Every candidate is fitted to the folder's name limit (fitFileName), so a
/// long source name still gives a name the folder accepts. Only looks; creates nothing.
/// Another process may still create the chosen file before it is written.
///
/// Throws std::system_error with the system's message and the candidate's path when the
/// system cannot say whether a candidate exists (for example ELOOP or EACCES on the folder);
/// std::system_error(EEXIST) after maximumOutputNumber candidates were all taken; and
/// CancellationError when `stop` is requested while looking.
std::filesystem::path batchOutputLocation(const std::filesystem::path& folder,
                                          std::string_view sourceFileName,
                                          std::string_view extension,
                                          const std::stop_token& stop = {});

/// The highest number batchOutputLocation tries before it gives up.
inline constexpr long maximumOutputNumber = 10'000;

/// `recipient` as it may stand in a file name: "/", NUL and the other control characters
/// (U+0001–U+001F, U+007F) become "_", and so does a leading ".", so that the name is
/// neither a path, nor hidden, nor hard to type in a terminal. Everything else, spaces and
/// letters of every script included, is kept.
std::string recipientFileNamePart(std::string_view recipient);

/// Where a batch with recipients writes the copy of `sourceFileName` for `recipient` in
/// `folder`: the source's name without its last extension, "_watermarked_", the recipient
/// (recipientFileNamePart), then "." and `extension` ("contract.pdf", "Alice Martin", "pdf"
/// → "contract_watermarked_Alice Martin.pdf"), found and fitted as batchOutputLocation finds and
/// fits its names: a name too long for the folder loses the end of the recipient first,
/// then of the source's name; a taken name gets " 2", " 3" … before the extension. Only
/// looks; creates nothing. Throws as batchOutputLocation.
std::filesystem::path recipientOutputLocation(const std::filesystem::path& folder,
                                              std::string_view sourceFileName,
                                              std::string_view recipient,
                                              std::string_view extension,
                                              const std::stop_token& stop = {});

} // namespace quillary

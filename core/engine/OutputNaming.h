#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillary {

/// The file name a watermarked copy is offered under: the source's name without its last
/// extension, then "_watermarked." and `extension` ("report.final.pdf", "pdf" →
/// "report.final_watermarked.pdf").
std::string watermarkedFileName(std::string_view sourceFileName, std::string_view extension);

/// Where a batch writes the copy of `sourceFileName` in `folder`: the watermarked name,
/// or, while something (a file, a folder, even a dangling link) is already there, the same
/// name with " 2", " 3" … before the extension. Only looks; creates nothing. Another process
/// may still create the chosen file before it is written.
std::filesystem::path batchOutputLocation(const std::filesystem::path& folder,
                                          std::string_view sourceFileName,
                                          std::string_view extension);

} // namespace quillary

namespace quillary {

/// `recipient` as it may stand in a file name: "/", NUL and the other control characters
/// (U+0001–U+001F, U+007F) become "_", and so does a leading ".", so that the name is
/// neither a path, nor hidden, nor hard to type in a terminal. Everything else, spaces and
/// letters of every script included, is kept.
std::string recipientFileNamePart(std::string_view recipient);

/// Where a batch with recipients writes the copy of `sourceFileName` for `recipient` in
/// `folder`: the source's name without its last extension, "_watermarked_", the recipient
/// (recipientFileNamePart), then "." and `extension` ("contract.pdf", "Alice Martin", "pdf"
/// → "contract_watermarked_Alice Martin.pdf"). A name longer than the folder's file-name
/// limit (pathconf's _PC_NAME_MAX, 255 bytes when unknown) loses characters at the end of
/// the recipient, then of the source's name, whole UTF-8 characters at a time, so that the
/// whole name with its extension (and number) fits. While something is already there the
/// name gets " 2", " 3" … before the extension, as batchOutputLocation. Only looks;
/// creates nothing.
std::filesystem::path recipientOutputLocation(const std::filesystem::path& folder,
                                              std::string_view sourceFileName,
                                              std::string_view recipient,
                                              std::string_view extension);

} // namespace quillary

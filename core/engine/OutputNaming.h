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

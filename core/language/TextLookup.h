#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

/// The translation folder of a language inside `resources`: `<id in lower case>.lproj`,
/// else `<id>.lproj`; none when neither is a folder.
std::optional<std::filesystem::path> translationFolder(const std::filesystem::path& resources,
                                                       std::string_view languageId);

/// The text of `key` in a language: its own table, else the English table, else the key.
/// The tables are `Localizable.json` files (one flat JSON object each) in the translation
/// folders of `resources`; a missing or damaged table counts as empty. Tables are read again
/// whenever their file changes. Never fails; safe to call from any thread.
std::string lookupText(const std::filesystem::path& resources, std::string_view languageId,
                       std::string_view key, const std::vector<std::string>& arguments = {});

/// Puts `arguments` in place of the "%@" placeholders of `text`, in order. The text comes
/// back unchanged when `arguments` is empty or when the number of placeholders differs from
/// the number of arguments. Arguments are inserted as they are, never formatted or escaped.
std::string substituteArguments(std::string_view text, const std::vector<std::string>& arguments);

} // namespace quillary

#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>

namespace quillary::cli {

/// Exit statuses of the tool.
enum ExitStatus : int { success = 0, failure = 1, usageError = 2, interrupted = 130 };

/// One compact JSON object and a line break; text that is not UTF-8 (a file name) is
/// written with replacement characters rather than failing.
std::string jsonLine(const nlohmann::ordered_json& value);

/// The `file:` URL (RFC 8089) of `path`, made absolute against the working directory and
/// without "." and ".." segments: "file://" and the path's bytes, every byte but the ASCII
/// letters, digits, "-", ".", "_", "~" and "/" percent-encoded in upper-case hexadecimal.
/// Printed next to each path in JSON, which can hold only UTF-8: the URL gives back the exact
/// bytes of a name that is not UTF-8, which the path itself shows with U+FFFD.
std::string fileUrl(const std::filesystem::path& path);

/// A whole number as a JSON integer (pixel sizes, page sizes in whole points), anything
/// else as a JSON number.
nlohmann::ordered_json jsonNumber(double value);

/// `inspect FILE...`: one JSON object per file, the record or {"file","error"}; fails when
/// any file could not be inspected.
void addInspectCommand(CLI::App& app, int& status);

/// `export`, `preview` and `size`: the engine on files, with the watermark, image and PDF
/// options; `stop` is triggered by Ctrl+C.
void addExportCommands(CLI::App& app, int& status, const std::stop_token& stop);

/// `languages`: the interface languages, one JSON object per line.
void addLanguagesCommand(CLI::App& app, int& status);

/// `--language ID`, an option of the tool itself (before or after the command): the
/// interface language of this run's messages, whatever the preferences hold; nothing is
/// saved. An id that no listed language has is a usage error naming the option. Call it
/// before adding the commands, so that they pass the option on when it follows their name.
void addLanguageOption(CLI::App& app);

/// `presets [save|delete NAME [options]]`: the presets listed as JSON lines, one saved from
/// the defaults and the watermark, image, PDF and recipient options, or one removed. An
/// invalid or unknown name is a usage error.
void addPresetsCommand(CLI::App& app, int& status);
/// `trace FILE... [--ledger FILE] [--source ORIGINAL] [--json]`: whose copy each file is,
/// from the record of copies sent; 0 when every file was traced, 1 otherwise.
void addTraceCommand(CLI::App& app, int& status, const std::stop_token& stop);

/// `settings [FILE]`: the watermark record (the defaults, or FILE's JSON form) as compact
/// JSON on standard output; fails when the record cannot be read or is not valid.
void addSettingsCommand(CLI::App& app, int& status);

} // namespace quillary::cli

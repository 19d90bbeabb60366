/*
 * Keeps presets as .json files in one folder and finds them by the name inside each file, not by
 * the file name. Nothing is cached: list() reads the folder afresh, and find(), save() and
 * remove() each work from its result. A file that cannot be read or parsed still becomes an entry,
 * with its damage and the best name available, so it can be listed, replaced or removed like the
 * others.
 */
#include "core/presets/PresetFolder.h"

#include "core/painting/WatermarkLogo.h"
#include "core/support/Unicode.h"
#include "localization/AtomicFile.h"
#include "localization/PreferencesStore.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <unicode/coll.h>
#include <unicode/unistr.h>

namespace quillary {
namespace {

constexpr std::string_view tooLargeKey = "这个预设文件太大，不会读取。";

// Longest file-name stem made from a preset's name, in bytes: well under the 255 bytes file
// systems allow, with room for " (99).json".
constexpr std::size_t stemLimit = 200;

// Equal bytes settle the common case without computing two canonical forms.
bool sameName(std::string_view left, std::string_view right) {
    return left == right || canonicalForm(left) == canonicalForm(right);
}

// A file name for a new preset: its name with path separators, a leading dot and control
// characters replaced, cut between characters to stemLimit bytes.
std::string fileStem(std::string_view name) {
    std::string stem;
    for (std::size_t index = 0; index < name.size(); ++index) {
        // Without the cast, bytes from 0x80 up could be negative and pass for control characters.
        // Going byte by byte is enough, because the replaced characters are ASCII and do not occur
        // inside a longer UTF-8 sequence.
        const auto byte = static_cast<unsigned char>(name[index]);
        // Only a dot at the very start is replaced: ".a.b" becomes "_a.b". list() skips files that
        // start with a dot, so such a preset would vanish after saving.
        if (byte == '/' || byte == '\\' || byte < 0x20 || byte == 0x7F ||
            (stem.empty() && byte == '.'))
            stem += '_';
        else
            stem += name[index];
    }
    if (stem.size() > stemLimit) {
        std::size_t cut = stemLimit;
        // Steps back to the first byte of the character that straddles the limit. With 67
        // characters of three bytes, 201 in all, byte 200 is the last of the 67th, so the cut
        // moves to 198 and 66 whole characters remain.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    return stem.empty() ? std::string("preset") : stem;
}

// The "name" member of a file that does not read as a preset, when it has a usable one.
std::optional<std::string> nameMember(const std::string& content) {
    const nlohmann::json file = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
    if (!file.is_object() || !file.contains("name") || !file["name"].is_string())
        return std::nullopt;
    std::string name = file["name"].get<std::string>();
    if (!isValidPresetName(name))
        return std::nullopt;
    return name;
}

} // namespace

// Room for the Base64 of a logo at its limit plus 1048576 bytes for everything else in the file.
std::uintmax_t presetFileLimit() {
    return (logoByteLimit + 2) / 3 * 4 + 1024 * 1024;
}

PresetEntry readPresetFile(const std::filesystem::path& file) {
    PresetEntry entry;
    entry.file = file;
    // The fallback name, kept unless the content supplies a usable one.
    entry.name = file.stem().string();
    std::string content;
    // ios_base::failure derives from system_error, so its handler has to come first.
    try {
        std::ifstream stream;
        // Only badbit throws. A failed open is reported through errno below, and reaching the end
        // of a short file is no error.
        stream.exceptions(std::ios::badbit);
        stream.open(file, std::ios::binary);
        if (!stream)
            throw std::system_error(errno, std::generic_category());
        // Asks for one byte more than the limit, so a file that is too large is recognised without
        // reading all of it.
        content.resize(presetFileLimit() + 1);
        stream.read(content.data(), static_cast<std::streamsize>(content.size()));
        content.resize(static_cast<std::size_t>(stream.gcount()));
    } catch (const std::ios_base::failure&) {
        // A read error; the stream's own code says only "iostream error".
        entry.damage.emplace(std::generic_category().message(EIO));
        return entry;
    } catch (const std::system_error& error) {
        entry.damage.emplace(error.code().message());
        return entry;
    }
    if (content.size() > presetFileLimit()) {
        entry.damage.emplace(std::string(tooLargeKey));
        return entry;
    }
    // PresetDamage derives from runtime_error and is caught first; only for it is the file's own
    // name looked up.
    try {
        entry.preset = presetFromJson(content);
        entry.name = entry.preset->name;
    } catch (const PresetDamage& damage) {
        entry.damage = damage;
        if (std::optional<std::string> name = nameMember(content))
            entry.name = std::move(*name);
    } catch (const std::runtime_error& error) {
        // The picture library could not be loaded: nothing can be said about the logo.
        entry.damage.emplace(error.what());
    }
    return entry;
}

PresetFolder::PresetFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

PresetFolder PresetFolder::standard() {
    return PresetFolder(PreferencesStore::standard().file().parent_path() / "presets");
}

std::vector<PresetEntry> PresetFolder::list() const {
    std::vector<PresetEntry> entries;
    // A folder not yet created counts as empty; save() creates it.
    if (!std::filesystem::exists(folder_))
        return entries;
    for (const auto& item : std::filesystem::directory_iterator(folder_)) {
        const std::string fileName = item.path().filename().string();
        std::error_code error;
        // The error-code overload does not throw: an item whose type cannot be determined counts
        // as a file, and reading it then records the problem.
        if (fileName.starts_with('.') || !fileName.ends_with(".json") || item.is_directory(error))
            continue;
        entries.push_back(readPresetFile(item.path()));
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::getRoot(), status));
    auto key = [&](const std::string& text) {
        return icu::UnicodeString::fromUTF8(
            icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    };
    std::sort(entries.begin(), entries.end(),
              [&](const PresetEntry& left, const PresetEntry& right) {
                  // Names are ordered by the collation rules of ICU's root locale, or by their
                  // bytes when no collator could be made. Names that tie are ordered by file path,
                  // which keeps the result the same from call to call.
                  if (collator) {
                      UErrorCode compareStatus = U_ZERO_ERROR;
                      const UCollationResult order =
                          collator->compare(key(left.name), key(right.name), compareStatus);
                      if (U_SUCCESS(compareStatus) && order != UCOL_EQUAL)
                          return order == UCOL_LESS;
                  } else if (left.name != right.name) {
                      return left.name < right.name;
                  }
                  return left.file < right.file;
              });
    return entries;
}

// If several files hold the name, the first in list() order is returned.
std::optional<PresetEntry> PresetFolder::find(std::string_view name) const {
    for (PresetEntry& entry : list()) {
        if (sameName(entry.name, name))
            return std::move(entry);
    }
    return std::nullopt;
}

std::filesystem::path PresetFolder::save(const Preset& preset) const {
    // Comes before any change on disk, so a preset that cannot be written throws and leaves the
    // folder as it was.
    const std::string content = presetToJson(preset);
    std::vector<std::filesystem::path> holding;
    for (const PresetEntry& entry : list()) {
        if (sameName(entry.name, preset.name))
            holding.push_back(entry.file);
    }
    std::filesystem::path destination;
    if (!holding.empty()) {
        // Overwrites the first file that holds the name and keeps its file name, whatever that is.
        destination = holding.front();
    } else {
        const std::string stem = fileStem(preset.name);
        destination = folder_ / (stem + ".json");
        // symlink_status does not follow links, so even a dangling link counts as taken. The names
        // tried are "a.json", "a (2).json", "a (3).json" and so on.
        for (int number = 2; std::filesystem::exists(std::filesystem::symlink_status(destination));
             ++number)
            destination = folder_ / (stem + " (" + std::to_string(number) + ").json");
    }
    std::filesystem::create_directories(folder_);
    writeFileAtomically(destination, content);
    // Duplicates go only after the new content is written; if writing throws, they are all still
    // there.
    for (std::size_t index = 1; index < holding.size(); ++index)
        std::filesystem::remove(holding[index]);
    return destination;
}

bool PresetFolder::remove(std::string_view name) const {
    bool removed = false;
    for (const PresetEntry& entry : list()) {
        // The removal stands to the left of ||, so it runs for each match even after an earlier
        // one succeeded.
        if (sameName(entry.name, name))
            removed = std::filesystem::remove(entry.file) || removed;
    }
    return removed;
}

} // namespace quillary

// The translation-table loader and the other JSON files read from disk: the input becomes a
// language's Localizable.json, the English one, the languages file (Languages.json) and the
// preferences file, and each is read as the application reads it.

#include "core/language/AppLanguage.h"
#include "core/language/TextLookup.h"
#include "localization/PreferencesStore.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <fstream>

namespace {

// A plain write: the loaders never see a half-written file here, and an atomic write's
// flush to disk would make each run a hundred times slower.
void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream)
        std::abort();
}

const std::filesystem::path& resources() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path resources = quillary::fuzz::privateHome() / "resources";
        std::filesystem::create_directories(resources / "en.lproj");
        std::filesystem::create_directories(resources / "de.lproj");
        return resources;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    resources();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillary;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path& folder = resources();
    writeFile(folder / "de.lproj" / "Localizable.json", bytes);
    writeFile(folder / "en.lproj" / "Localizable.json", bytes);
    writeFile(folder / "Languages.json", bytes);
    std::filesystem::path preferences = fuzz::privateHome() / "preferences.json";
    writeFile(preferences, bytes);

    std::vector<AppLanguage> languages = loadLanguages(folder);
    if (languages.empty())
        std::abort();
    for (const char* key : {"仅供指定用途使用", "导出", "%@ 页", ""}) {
        (void)lookupText(folder, "de", key, {"1"});
        (void)lookupText(folder, "DE", key);
    }
    PreferencesStore store(preferences);
    (void)AppLanguage::saved(store);
    (void)store.stringList(AppLanguage::preferenceKey);
    return 0;
}

// The preset file reader (a preset from the folder, `--preset FILE` or the window's import).
// A preset that reads and is written again must read back to the same preset.

#include "core/presets/Preset.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quillary::fuzz::privateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillary;
    std::string_view json(reinterpret_cast<const char*>(data), size);
    try {
        const Preset preset = presetFromJson(json);
        (void)outputSummary(preset);
        const Preset again = presetFromJson(presetToJson(preset));
        if (again.name != preset.name || !again.sameSetUp(preset))
            std::abort();
    } catch (const PresetDamage&) {
        // A damaged preset: the reason is the whole answer.
    }
    return 0;
}

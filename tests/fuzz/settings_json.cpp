// The settings JSON decoder (a watermark settings file, as `--settings` and the settings
// command read it) and the language record decoder. A record that decodes and encodes
// again must decode to the same record.

#include "core/language/AppLanguage.h"
#include "core/model/WatermarkSettings.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quillary::fuzz::privateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillary;
    std::string_view json(reinterpret_cast<const char*>(data), size);
    std::optional<WatermarkSettings> settings = WatermarkSettings::fromJson(json);
    if (settings) {
        (void)settings->isValid();
        (void)std::hash<WatermarkSettings>{}(*settings);
        if (std::optional<std::string> encoded = settings->toJson()) {
            std::optional<WatermarkSettings> again = WatermarkSettings::fromJson(*encoded);
            if (!again || !(*again == *settings))
                std::abort();
        }
    }
    (void)decodeAppLanguage(json);
    return 0;
}

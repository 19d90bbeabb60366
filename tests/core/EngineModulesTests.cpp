// The engine's libraries opened on first use: found beside the core, and a clear error when
// one is missing or is not ours.

#include "core/platform/EngineModules.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillary {
namespace {

std::string failureOf(const char* fileName, const char* entryName) {
    try {
        openEngineModule(fileName, entryName);
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    ADD_FAILURE() << fileName << " opened";
    return {};
}

TEST(EngineModules, OpensTheEntriesOfTheEngineLibraries) {
    EXPECT_NE(openEngineModule("libquillary-pictures.so", "quillary_picture_pipeline"), nullptr);
    EXPECT_NE(openEngineModule("libquillary-pages.so", "quillary_page_renderer"), nullptr);
}

TEST(EngineModules, NamesTheFileAndTheReasonWhenOneCannotBeUsed) {
    const std::string missing = failureOf("libquillary-missing.so", "quillary_picture_pipeline");
    EXPECT_NE(missing.find("libquillary-missing.so"), std::string::npos) << missing;
    EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;

    const std::string wrongEntry = failureOf("libquillary-pages.so", "quillary_picture_pipeline");
    EXPECT_NE(wrongEntry.find("libquillary-pages.so"), std::string::npos) << wrongEntry;
    EXPECT_NE(wrongEntry.find("quillary_picture_pipeline"), std::string::npos) << wrongEntry;
}

} // namespace
} // namespace quillary

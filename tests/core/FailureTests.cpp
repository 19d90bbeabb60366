/*
 * Throws exceptions of several types for real, lets Failure::capture sort each one, and checks the
 * resulting kind, error and message. Two throwing helpers are covered as well: throwSystemError,
 * whose message joins the path and the system's text, and throwIfCancelled, which depends on the
 * state of a stop token.
 */
#include "core/errors/Failure.h"
#include "localization/PreferencesStore.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace quillary {
namespace {

// The exception has to be in flight, since std::current_exception() is null outside a handler.
// Passing it by its own type, not as a base reference, keeps the thrown object from being sliced,
// so capture sees the concrete class.
template <typename Exception> Failure captured(Exception exception) {
    try {
        throw exception;
    } catch (...) {
        return Failure::capture(std::current_exception());
    }
}

TEST(Failure, TellsTheThreeKindsApart) {
    ASSERT_TRUE(PreferencesStore::standard().setString("appLanguage", "en"));

    Failure watermark = captured(WatermarkException(WatermarkError::signedPDF));
    EXPECT_EQ(watermark.kind, Failure::Kind::watermark);
    EXPECT_EQ(watermark.error, WatermarkError::signedPDF);
    EXPECT_EQ(watermark.message(), errorDescription(WatermarkError::signedPDF));

    Failure cancelled = captured(CancellationError());
    EXPECT_TRUE(cancelled.isCancellation());
    EXPECT_EQ(cancelled.message(), "");

    Failure system = captured(std::filesystem::filesystem_error(
        "cannot open", "/nowhere/a.jpg", std::make_error_code(std::errc::permission_denied)));
    EXPECT_EQ(system.kind, Failure::Kind::system);
    EXPECT_EQ(system.error, std::nullopt);
    EXPECT_NE(system.message().find("/nowhere/a.jpg"), std::string::npos) << system.message();
    EXPECT_NE(system.message().find("Permission denied"), std::string::npos) << system.message();

    Failure memory = captured(std::bad_alloc());
    EXPECT_EQ(memory.kind, Failure::Kind::system);
    EXPECT_FALSE(memory.message().empty());
}

TEST(Failure, SystemErrorsCarryTheSystemsMessage) {
    try {
        throwSystemError(ENOENT, "/tmp/missing.png");
        ADD_FAILURE() << "expected a system error";
    } catch (...) {
        Failure failure = Failure::capture(std::current_exception());
        EXPECT_EQ(failure.kind, Failure::Kind::system);
        EXPECT_EQ(failure.message(), "/tmp/missing.png: No such file or directory");
    }
}

TEST(Failure, CancellationIsSeenOnlyOnceStopIsRequested) {
    std::stop_source source;
    EXPECT_NO_THROW(throwIfCancelled(source.get_token()));
    // Both tokens share this source's state, so the same call that passed a moment ago must throw
    // after the request.
    source.request_stop();
    EXPECT_THROW(throwIfCancelled(source.get_token()), CancellationError);
}

} // namespace
} // namespace quillary

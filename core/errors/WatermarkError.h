#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillary {

/// The reasons the user can act on for which an operation of the core fails. Each case has
/// one fixed Chinese message, which is also its translation key.
enum class WatermarkError {
    invalidSettings,
    unreadable,
    lockedPDF,
    restrictedPDF,
    signedPDF,
    animatedImage,
    invalidPage,
    renderFailed,
    originalFile,
    invalidImageOptions,
    unsupportedOutput,
    targetTooSmall,
    pdfOptimizerMissing,
    pdfOptimizationFailed,
    unreadableLogo,
    logoTooLarge,
    unusablePassword,
};

/// Every case, in declaration order.
inline constexpr std::array<WatermarkError, 17> allWatermarkErrors{
    WatermarkError::invalidSettings,     WatermarkError::unreadable,
    WatermarkError::lockedPDF,           WatermarkError::restrictedPDF,
    WatermarkError::signedPDF,           WatermarkError::animatedImage,
    WatermarkError::invalidPage,         WatermarkError::renderFailed,
    WatermarkError::originalFile,        WatermarkError::invalidImageOptions,
    WatermarkError::unsupportedOutput,   WatermarkError::targetTooSmall,
    WatermarkError::pdfOptimizerMissing, WatermarkError::pdfOptimizationFailed,
    WatermarkError::unreadableLogo,      WatermarkError::logoTooLarge,
    WatermarkError::unusablePassword,
};

/// The case's Chinese message: the translation key of its description.
std::string_view messageKey(WatermarkError error);

/// The case's name as written in code ("lockedPDF"), for diagnostics and tests.
std::string_view caseName(WatermarkError error);

/// The message in the interface language saved in the user's preferences, read anew at every
/// call, so a description follows a language change even for an error raised before it.
std::string errorDescription(WatermarkError error);

} // namespace quillary

#pragma once

#include "core/engine/WatermarkEngine.h"
#include "core/model/WatermarkFields.h"

namespace quillary {

/// The field values of `copy` of `source` on page 1: the recipient, the source's name
/// without its last extension, the copy's day (today when it names none) and the page
/// count of the source.
FieldValues copyFieldValues(const SourceDocument& source, const CopyContext& copy);

/// `settings` with its text filled in from `values`. The settings are otherwise copied as
/// they are; whether they are valid is the caller's business, on the typed text.
WatermarkSettings filledIn(const WatermarkSettings& settings, const FieldValues& values);

} // namespace quillary

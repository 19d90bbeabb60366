/*
 * Gathers field values from a source and a copy, then fills them into the watermark's text;
 * painting one page chains both steps.
 */
#include "core/engine/CopyFields.h"

namespace quillary {

FieldValues copyFieldValues(const SourceDocument& source, const CopyContext& copy) {
    FieldValues values;
    values.name = copy.recipient;
    values.email = copy.email;
    // Only the last extension goes: "plan.v2.pdf" gives "plan.v2".
    values.file = source.url.filename().stem().string();
    values.date = copy.date.empty() ? todayIsoDate() : copy.date;
    values.page = 1;
    values.pages = source.isPDF ? source.pageCount : 1;
    return values;
}

WatermarkSettings filledIn(const WatermarkSettings& settings, const FieldValues& values) {
    WatermarkSettings filled = settings;
    filled.text = fillFields(settings.text, values);
    return filled;
}

WatermarkSettings WatermarkEngine::paintedSettings(const SourceDocument& source, long page,
                                                   const WatermarkSettings& settings,
                                                   const CopyContext& copy) {
    // Invalid settings come back with their text unfilled.
    if (!settings.isValid())
        return settings;
    FieldValues values = copyFieldValues(source, copy);
    // `page` counts from zero, so 2 fills in as 3; a negative page, or a picture, keeps 1.
    if (source.isPDF && page >= 0)
        values.page = page + 1;
    return filledIn(settings, values);
}

} // namespace quillary

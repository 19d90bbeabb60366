/*
 * Paints watermarks through drawWatermark onto in-memory Cairo bitmaps and PDF streams, then
 * judges the result from pixels, context state and file size. Canvas supplies a y-up bitmap for
 * the pixel tests, while stampPage does the same for a one-page PDF held in a string. Where a test
 * needs an expected position or number of copies, it works it out separately from the outline,
 * placement and grid functions. Canvas coordinates grow upwards and bitmap rows grow downwards, so
 * comparisons between the two go through height minus y.
 */
#include "core/painting/DrawWatermark.h"
#include "core/painting/WatermarkPlacement.h"
#include "core/platform/CanvasSpace.h"
#include "core/text/TextOutline.h"
#include "tests/core/CairoTestHelpers.h"

#include <cairo-pdf.h>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace quillary {
namespace {

using test::PixelBox;

// A transparent bitmap canvas whose context draws in the y-up canvas space.
struct Canvas {
    // Declared before the context because members are built in this order: the context is created
    // from the surface, and is destroyed before it.
    CairoSurface surface;
    CairoContext context;

    Canvas(int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
          context(cairo_create(surface.get())) {
        // The flip needs the pixel height so that canvas y 0 falls on the bottom edge of the
        // bitmap.
        useUpwardYAxis(context.get(), height);
    }
    cairo_t* cr() const { return context.get(); }
    std::string bytes() const {
        // Cairo may hold back drawing, so the surface has to be flushed before its memory is read
        // directly.
        cairo_surface_flush(surface.get());
        const auto* data = cairo_image_surface_get_data(surface.get());
        // The length is passed explicitly because pixel data is full of zero bytes, which would
        // otherwise end the string. Stride times height covers whole rows, including any padding.
        return std::string(reinterpret_cast<const char*>(data),
                           static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()) *
                                                    cairo_image_surface_get_height(surface.get())));
    }
};

// Full opacity makes ink easy to detect; fields not set here keep their defaults, and tests
// override what they depend on.
WatermarkSettings settingsFor(std::string text, WatermarkLayout layout) {
    WatermarkSettings settings;
    settings.text = std::move(text);
    settings.layout = layout;
    settings.opacity = 1;
    return settings;
}

// Compares bit patterns, so even rounding noise from undoing a transform arithmetically would
// fail. It works because cairo_matrix_t is six doubles with no padding between them.
bool sameMatrix(const cairo_matrix_t& a, const cairo_matrix_t& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(DrawWatermark, InvalidSettingsOrAnEmptyCanvasLeaveTheSurfaceUntouched) {
    const WatermarkSettings valid = settingsFor("Draft", WatermarkLayout::tiled);
    WatermarkSettings blank = valid;
    blank.text = " \n\t";
    WatermarkSettings huge = valid;
    huge.scale = 0.5;
    struct Case {
        const char* name;
        WatermarkSettings settings;
        double width, height;
    };
    // Each case spoils one thing only, so a failure points at a single check. The surface itself
    // stays 200 by 100 even when the size passed in is invalid.
    const std::vector<Case> cases{
        {"blank text", blank, 200, 100}, {"scale out of range", huge, 200, 100},
        {"width 0", valid, 0, 100},      {"height -1", valid, 200, -1},
        {"NaN width", valid, NAN, 100},  {"infinite height", valid, 200, HUGE_VAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(200, 100);
        // A translucent fill gives the surface known, non-empty content, so erasing would show up
        // as well as extra ink.
        cairo_set_source_rgba(canvas.cr(), 0.2, 0.4, 0.6, 0.8);
        cairo_paint(canvas.cr());
        cairo_rectangle(canvas.cr(), 5, 5, 10, 10); // the caller's pending path
        const std::string before = canvas.bytes();
        cairo_matrix_t matrix;
        cairo_get_matrix(canvas.cr(), &matrix);

        drawWatermark(canvas.cr(), c.settings, true, c.width, c.height);

        EXPECT_EQ(canvas.bytes(), before);
        cairo_matrix_t after;
        cairo_get_matrix(canvas.cr(), &after);
        EXPECT_TRUE(sameMatrix(matrix, after));
        // Extents come back in canvas coordinates, where bottom is the smaller y. The rectangle
        // from 5,5 with size 10 must therefore still report left 5 and top 15.
        const test::Box path = [&] {
            test::Box box;
            cairo_path_extents(canvas.cr(), &box.left, &box.bottom, &box.right, &box.top);
            return box;
        }();
        EXPECT_EQ(path.left, 5);
        EXPECT_EQ(path.top, 15);
    }
}

// After the call the caller's transform, clip, source, fill rule and pending path are back,
// so what it draws next lands where it meant and is not cut to the watermark's clip.
TEST(DrawWatermark, LaterDrawingIsNeitherShiftedNorClipped) {
    for (WatermarkLayout layout : allWatermarkLayouts)
        for (bool useLayer : {false, true}) {
            SCOPED_TRACE(testing::Message() << rawValue(layout) << " layer " << useLayer);
            Canvas canvas(300, 200);
            cairo_t* cr = canvas.cr();
            cairo_set_source_rgb(cr, 1, 0, 0);
            // A borrowed pointer, not to be destroyed here. Comparing it later checks that the
            // very same pattern object is current, not merely an equal colour.
            cairo_pattern_t* source = cairo_get_source(cr);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_rectangle(cr, 10, 10, 20, 10);
            cairo_matrix_t matrix;
            cairo_get_matrix(cr, &matrix);

            // A canvas smaller than the surface: the watermark's clip must not outlive it.
            drawWatermark(cr, settingsFor("HHH 仅供", layout), useLayer, 150, 100);

            cairo_matrix_t after;
            cairo_get_matrix(cr, &after);
            EXPECT_TRUE(sameMatrix(matrix, after));
            EXPECT_EQ(cairo_get_source(cr), source);
            EXPECT_EQ(cairo_get_fill_rule(cr), CAIRO_FILL_RULE_EVEN_ODD);
            double x1, y1, x2, y2;
            // Clip extents are in canvas units, so with no clip left over they span the full 300
            // by 200 surface rather than the 150 by 100 passed to the call.
            cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
            EXPECT_EQ(x2 - x1, 300);
            EXPECT_EQ(y2 - y1, 200);

            cairo_fill(cr); // the pending rectangle, y up: rows 180 to 189
            const test::PixelBox red = test::inkBox(canvas.surface.get(), 254, 0, 0, 300, 200);
            // Box edges name the first and last inked pixel: x from 10 to 30 fills columns 10 to
            // 29.
            EXPECT_EQ(red.left, 10);
            EXPECT_EQ(red.right, 29);
            EXPECT_EQ(red.top, 180);
            EXPECT_EQ(red.bottom, 189);
            cairo_set_source_rgb(cr, 0, 1, 0);
            cairo_paint(cr);
            // Paint fills whatever the clip allows. A leftover 150 by 100 clip would cover only
            // the lower-left quarter and leave three of these corners without green.
            for (auto [column, row] : {std::pair{0, 0}, {299, 0}, {0, 199}, {299, 199}})
                EXPECT_EQ(test::pixelAt(canvas.surface.get(), column, row).green, 255);
        }
}

// The watermark's pixels lie where its geometry puts them. The expected box is the outline's
// ink moved by the placement, computed here with its own transform.
TEST(DrawWatermark, PixelsLieWhereTheGeometrySays) {
    struct Case {
        WatermarkLayout layout;
        double angle, x, y;
    };
    const std::vector<Case> cases{
        {WatermarkLayout::single, 0, 0, 0}, // the lower-left margin: bottom rows of the image
        {WatermarkLayout::single, 0, 1, 1},   {WatermarkLayout::single, 30, 1, 0},
        {WatermarkLayout::single, -75, 0, 1}, {WatermarkLayout::tiled, 0, 0, 0},
        {WatermarkLayout::tiled, 90, 0, 0},   {WatermarkLayout::tiled, -40, 0, 0},
    };
    const int width = 1000, height = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << rawValue(c.layout) << " " << c.angle << " " << c.x << "," << c.y);
        WatermarkSettings settings = settingsFor("HHH", c.layout);
        settings.angle = c.angle;
        settings.x = c.x;
        settings.y = c.y;
        settings.scale = 0.05;
        settings.spacing = 0.6;
        Canvas canvas(width, height);
        drawWatermark(canvas.cr(), settings, false, width, height);

        // The font size 40 is the scale 0.05 times the shorter side, 800. It must change together
        // with the canvas size or the scale above.
        const TextOutline tile = makeTextOutline(settings.text, {}, 40);
        const double radians = watermarkRadians(c.angle);
        // These values serve the tiled layout, where one copy is centred on the canvas at its
        // natural size; the single layout replaces all three.
        double centreX = width / 2.0, centreY = height / 2.0, scale = 1;
        if (c.layout == WatermarkLayout::single) {
            const SinglePlacement placement =
                placeSingle(width, height, tile.width, tile.height, radians, c.x, c.y);
            centreX = placement.centre.x;
            centreY = placement.centre.y;
            scale = placement.scale;
        }
        // An inside-out box: the first point replaces all four infinities.
        test::Box expected{INFINITY, INFINITY, -INFINITY, -INFINITY};
        const cairo_path_t* path = tile.path.get();
        // Each path element is a header followed by its points, and header.length counts the
        // header too. Points therefore start at j = 1, and a close-path element, with length 1,
        // contributes none. Taking raw points as extents is exact for straight-sided letters such
        // as H; control points of curves could lie outside the ink.
        for (int i = 0; i < path->num_data; i += path->data[i].header.length)
            for (int j = 1; j < path->data[i].header.length; ++j) {
                // Moves the point so the tile's centre is the origin, scales it, then turns it
                // anticlockwise about the target centre. At 90 degrees, u = 10 and v = 0 lands 10
                // units above the centre.
                const double u = (path->data[i + j].point.x - tile.width / 2) * scale;
                const double v = (path->data[i + j].point.y - tile.height / 2) * scale;
                const double px = centreX + u * std::cos(radians) - v * std::sin(radians);
                const double py = centreY + u * std::sin(radians) + v * std::cos(radians);
                expected = {std::min(expected.left, px), std::min(expected.bottom, py),
                            std::max(expected.right, px), std::max(expected.top, py)};
            }
        // Tiled: look only round the centre copy; its neighbours are far away.
        const PixelBox ink = c.layout == WatermarkLayout::tiled
                                 ? test::inkBox(canvas.surface.get(), 10, 300, 200, 700, 600)
                                 : test::inkBox(canvas.surface.get(), 10);
        // Stops this test here, since the edges of an empty box would mean nothing in the
        // comparisons below.
        ASSERT_FALSE(ink.empty());
        EXPECT_NEAR(ink.left, expected.left, 1.5);
        // The last inked column is inclusive, so adding 1 gives the ink's right edge. Rows count
        // down from the top, hence height minus y for the vertical edges.
        EXPECT_NEAR(ink.right + 1, expected.right, 1.5);
        EXPECT_NEAR(ink.top, height - expected.top, 1.5);
        EXPECT_NEAR(ink.bottom + 1, height - expected.bottom, 1.5);
        if (c.layout == WatermarkLayout::single) {
            // Exactly one copy: nothing but its ink on the canvas.
            const PixelBox faint = test::inkBox(canvas.surface.get(), 0);
            // One pixel of slack on each side allows for faint antialiased edges.
            EXPECT_GE(faint.left, ink.left - 1);
            EXPECT_LE(faint.right, ink.right + 1);
            EXPECT_GE(faint.top, ink.top - 1);
            EXPECT_LE(faint.bottom, ink.bottom + 1);
        }
    }
}

// A layer is only a way of repeating the tile: the picture is the same.
TEST(DrawWatermark, LayerDrawsTheSamePicture) {
    for (const char* text : {"Quillary 仅供指定用途使用", "T\U0001F600"})
        for (WatermarkLayout layout : allWatermarkLayouts) {
            SCOPED_TRACE(testing::Message() << text << " " << rawValue(layout));
            WatermarkSettings settings = settingsFor(text, layout);
            // Partial opacity exposes a route that applies it a different number of times: 0.6
            // once gives alpha near 153, twice near 92, far beyond the tolerance of 16.
            settings.opacity = 0.6;
            settings.angle = 30;
            Canvas direct(600, 400);
            Canvas layered(600, 400);
            drawWatermark(direct.cr(), settings, false, 600, 400);
            drawWatermark(layered.cr(), settings, true, 600, 400);
            const std::string a = direct.bytes();
            const std::string b = layered.bytes();
            ASSERT_EQ(a.size(), b.size());
            int largest = 0;
            std::size_t inked = 0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                // Plain char may be signed, in which case neighbouring values 127 and 128 would
                // appear 255 apart; the casts compare them as 0 to 255.
                largest = std::max(largest, std::abs(static_cast<unsigned char>(a[i]) -
                                                     static_cast<unsigned char>(b[i])));
                inked += a[i] != 0;
            }
            // Replaying the layer antialiases edges slightly differently; a misplaced copy
            // would differ by far more.
            EXPECT_LE(largest, 16);
            // Two blank canvases would also agree, so a minimum amount of ink is required.
            EXPECT_GT(inked, 1000u);
        }
}

// Emoji come from the tile's bitmap, upright, and every glyph at the watermark's opacity.
TEST(DrawWatermark, ColourGlyphsArePaintedUprightAtTheWatermarkOpacity) {
    WatermarkSettings settings = settingsFor("T\U0001F600", WatermarkLayout::single);
    settings.opacity = 0.5;
    settings.red = 0;
    settings.green = 0;
    settings.blue = 1;
    settings.angle = 0;
    settings.scale = 0.18;
    Canvas canvas(400, 400);
    drawWatermark(canvas.cr(), settings, false, 400, 400);

    int maximumAlpha = 0;
    bool emoji = false;
    for (int row = 0; row < 400; ++row)
        for (int column = 0; column < 400; ++column) {
            const test::Pixel p = test::pixelAt(canvas.surface.get(), column, row);
            maximumAlpha = std::max(maximumAlpha, p.alpha);
            // The letter is pure blue, so a pixel with both red and green can only come from the
            // emoji.
            emoji = emoji || (p.red > 40 && p.green > 40);
        }
    // Half of 255 rounds to 128. Because this is the maximum over the whole picture, a single
    // glyph painted at full opacity would push it to 255.
    EXPECT_NEAR(maximumAlpha, 128, 2);
    EXPECT_TRUE(emoji);
    // The T is the blue ink on the left; its bar is at the top of the picture as seen.
    const PixelBox all = test::inkBox(canvas.surface.get(), 100);
    // Restricts the search to the left third of the ink, to keep the emoji out of the measurement.
    const PixelBox letter = test::inkBox(canvas.surface.get(), 100, all.left, all.top,
                                         all.left + (all.right - all.left) / 3, all.bottom + 1);
    // Measures the ink in one bitmap row by searching a box one row high, and gives 0 when that
    // row is empty.
    auto rowWidth = [&](int row) {
        const PixelBox line =
            test::inkBox(canvas.surface.get(), 100, letter.left, row, letter.right + 1, row + 1);
        return line.empty() ? 0 : line.right - line.left + 1;
    };
    // The wide bar must be near the top and the narrow stem near the bottom; an upside-down T
    // reverses the two. Stepping in two rows avoids the antialiased edges.
    EXPECT_GT(rowWidth(letter.top + 2), 3 * rowWidth(letter.bottom - 2));
}

// Each thread lays text out with its own fonts: paintings running at once on different
// surfaces give the same pixels as one painting alone.
TEST(DrawWatermark, PaintingsOnSeveralThreadsAgree) {
    const WatermarkSettings settings = settingsFor("仅供 Draft \U0001F600", WatermarkLayout::tiled);
    // Every call builds its own canvas, so threads share only the settings, which they read.
    auto paint = [&] {
        Canvas canvas(300, 200);
        drawWatermark(canvas.cr(), settings, false, 300, 200);
        return canvas.bytes();
    };
    const std::string alone = paint();
    // Sized up front so that the vector never reallocates while threads write, each to its own
    // element.
    std::vector<std::string> results(4);
    {
        // The inner block matters: leaving it destroys the jthreads, which joins them, so all
        // results are complete before they are compared.
        std::vector<std::jthread> threads;
        for (std::string& result : results)
            threads.emplace_back([&] { result = paint(); });
    }
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 240,000 bytes of raw pixels.
    for (const std::string& result : results)
        EXPECT_TRUE(result == alone);
}

// Cairo's stream callback. The closure is the std::string being filled, and output arrives in
// pieces, so each one is appended.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Returns the complete bytes of a one-page PDF, 595 by 842 points, with the watermark drawn either
// through a layer or directly.
std::string stampPage(const WatermarkSettings& settings, bool useLayer) {
    std::string pdf;
    {
        // The string is declared outside this block because the surface writes to it until it is
        // finished.
        CairoSurface surface(cairo_pdf_surface_create_for_stream(appendToString, &pdf, 595, 842));
        CairoContext context(cairo_create(surface.get()));
        useUpwardYAxis(context.get(), 842);
        drawWatermark(context.get(), settings, useLayer, 595, 842);
        cairo_show_page(context.get());
        // Finishing writes out the rest of the document, so the string is a whole PDF only after
        // this call.
        cairo_surface_finish(surface.get());
    }
    return pdf;
}

// Advances by one character after each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Counts the visible copies by walking the tile grid without drawing. The gap is a fraction of the
// shorter side: on a width of 595, spacing 0.6 gives 357 and 0.05 gives 29.75.
std::int64_t copyCount(const WatermarkSettings& settings, double width, double height) {
    const TextOutline tile =
        makeTextOutline(settings.text, {}, watermarkFontSize(width, height, settings.scale));
    const TileGrid grid = makeTileGrid(width, height, tile.width, tile.height,
                                       std::min(width, height) * settings.spacing);
    std::int64_t count = 0;
    // The whole tile rectangle is passed as the area to test for visibility, and the callback
    // ignores the grid position since only the number matters.
    forEachVisibleTile(grid, width, height, watermarkRadians(settings.angle),
                       {0, 0, tile.width, tile.height},
                       [&](std::int64_t, std::int64_t) { ++count; });
    return count;
}

// On a PDF page the tile is stored once, as one form object, however many copies show:
// each further copy costs a reference of a few bytes, not its outlines.
TEST(DrawWatermark, PdfPageHoldsTheTileOnceHoweverManyCopies) {
    WatermarkSettings sparse = settingsFor("仅供指定用途使用 Draft", WatermarkLayout::tiled);
    sparse.scale = 0.02;
    sparse.spacing = 0.6;
    WatermarkSettings dense = sparse;
    dense.spacing = 0.05;
    // Working with differences between two pages cancels what both contain, such as the page
    // structure, and leaves the cost of the additional copies.
    const auto extraCopies =
        static_cast<double>(copyCount(dense, 595, 842) - copyCount(sparse, 595, 842));
    // Must hold before going on: the count is a divisor below, and a large one evens out small
    // differences in file size.
    ASSERT_GT(extraCopies, 50);

    const std::string few = stampPage(sparse, true);
    const std::string many = stampPage(dense, true);
    // Compares the two pages with each other instead of with 1, so any forms common to both do not
    // matter.
    EXPECT_EQ(occurrences(many, "/Subtype /Form"), occurrences(few, "/Subtype /Form"));
    const double perCopy =
        (static_cast<double>(many.size()) - static_cast<double>(few.size())) / extraCopies;
    EXPECT_LT(perCopy, 40) << few.size() << " → " << many.size();
    // Without the layer every copy carries its own outlines.
    const double perCopyDirect = (static_cast<double>(stampPage(dense, false).size()) -
                                  static_cast<double>(stampPage(sparse, false).size())) /
                                 extraCopies;
    EXPECT_GT(perCopyDirect, 1000);
}

} // namespace
} // namespace quillary

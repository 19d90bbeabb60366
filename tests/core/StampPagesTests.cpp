/*
 * Runs stampPDF and PdfStamper on small PDFs made with cairo and altered through qpdf, then judges
 * the output in one of two ways. Placement and orientation are read from pixels that poppler
 * renders, while sharing, counts, texts and boxes are read from the objects of the parsed result.
 * stamp() wraps one stampPDF call with a temporary source file and a record of the progress
 * values. Tests that fill in fields or reuse a PdfStamper write their own file and name it with
 * pdfSource(). Where a document is refused or a run is cancelled, the number of progress calls
 * shows how many pages were done first.
 */
#include "core/errors/Failure.h"
#include "core/pdf/StampPages.h"
#include "core/platform/CairoHandles.h"
#include "tests/core/PDFTestDocuments.h"
#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <poppler.h>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <set>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quillary::test {
namespace {

// ---------------------------------------------------------------------------------------
// Making sources and running stampPDF on them

using Edit = std::function<void(QPDF&)>;

// The index counts from zero, and at() throws when the document has fewer pages. The handle refers
// to the page object itself, so a replaceKey() on it changes `pdf`.
QPDFObjectHandle pageObject(QPDF& pdf, std::size_t index) {
    return QPDFPageDocumentHelper(pdf).getAllPages().at(index).getObjectHandle();
}

// Writes the corners in the order given, without sorting them. The swapped crop box in
// StampPageHasTheSizeOfTheAnnotationRect depends on that.
QPDFObjectHandle box(double llx, double lly, double urx, double ury) {
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(llx, lly, urx, ury));
}

// Makes one page per entry of `pages`, then passes the document through `edit` while qpdf rewrites
// it.
std::string sourcePDF(const std::vector<PageSize>& pages, const Edit& edit = {}) {
    return rewritePDF(cairoPDF(pages), [&](QPDF& pdf) {
        // The default `edit` is an empty std::function, and calling one throws
        // std::bad_function_call.
        if (edit)
            edit(pdf);
    });
}

// What one completed stampPDF call left behind: the progress values in the order they were
// reported, and a copy of the output bytes.
struct StampRun {
    std::vector<double> progress;
    std::string result;
};

// stampPDF on `pdf` written to a file; `onProgress` may trigger `stop`.
StampRun stamp(const std::string& pdf, const WatermarkSettings& settings,
               const std::function<void(double, std::stop_source&)>& onProgress = {},
               std::stop_source stop = {}) {
    TemporaryDirectory folder;
    writeFile(folder / "source.pdf", pdf);
    SourceDocument source;
    source.url = folder / "source.pdf";
    source.isPDF = true;
    // If stampPDF throws, this record is lost with the stack frame. Tests that expect an exception
    // therefore count progress calls in their own `onProgress`.
    StampRun run;
    PDFBytes bytes = stampPDF(
        source, settings,
        [&](double value) {
            // The value is recorded before the hook runs, so a hook that requests a stop does not
            // hide the call that triggered it.
            run.progress.push_back(value);
            if (onProgress)
                onProgress(value, stop);
        },
        stop.get_token());
    // The view points into `bytes`, which ends with this function, so the result is copied.
    run.result.assign(bytes.view());
    // Compares the whole file byte for byte. It is reached only when stampPDF returns, so refused
    // and cancelled runs do not check this.
    EXPECT_EQ(readFile(folder / "source.pdf"), pdf) << "the source was changed";
    return run;
}

// Sets the text alone and leaves the other settings at their defaults. It contains no field, so
// pages of one shape get the same text.
WatermarkSettings plainSettings() {
    WatermarkSettings settings;
    settings.text = "QUILLARY";
    return settings;
}

// Dense opaque black tiles, so that every part of the page shows some ink.
WatermarkSettings denseTiles() {
    WatermarkSettings settings = plainSettings();
    settings.scale = 0.1;
    settings.spacing = 0.05;
    // Full opacity matters to Rendering::dark(), which wants a red value below 128. Black at an
    // opacity of 0.4 on white would give about 153 and count as blank.
    settings.opacity = 1;
    settings.red = settings.green = settings.blue = 0;
    return settings;
}

// ---------------------------------------------------------------------------------------
// Rendering a result as a viewer shows it

struct GObjectRelease {
    // Deleter that lets std::unique_ptr own poppler's reference-counted objects. unique_ptr does
    // not call it for a null pointer, which g_object_unref would complain about.
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

// A page image together with its size in pixels. A default-made one has no surface and a size of 0
// by 0, which is how render() reports failure, so callers check the size before they read pixels.
struct Rendering {
    CairoSurface surface;
    int width = 0; // pixels of the page as displayed
    int height = 0;

    // Red alone decides, with the limit at half of the 0 to 255 range. Faint antialiased edges on
    // the white page therefore count as blank.
    bool dark(int column, int row) const { return pixelRed(column, row) < 128; }
    int pixelRed(int column, int row) const {
        // Coordinates are not checked: the caller keeps `column` and `row` inside the page. Rows
        // are `stride` bytes apart, which may be more than four times the width.
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        std::uint32_t value = 0;
        // An ARGB32 pixel is a 32-bit number in the machine's own byte order. Copying its four
        // bytes into an integer and shifting finds red on either byte order, and avoids reading
        // the buffer through a pointer of another type.
        std::copy_n(data + row * stride + column * 4, 4, reinterpret_cast<unsigned char*>(&value));
        return static_cast<int>((value >> 16) & 0xFF);
    }
    // Looks at columns from `left` up to but not including `right`, and rows from `top` up to but
    // not including `bottom`. An empty range gives false.
    bool anyDark(int left, int top, int right, int bottom) const {
        for (int row = top; row < bottom; ++row)
            for (int column = left; column < right; ++column)
                if (dark(column, row))
                    return true;
        return false;
    }
};

// A page of 600 by 800 points becomes 300 by 400 pixels, which keeps the pixel-by-pixel loops
// short.
constexpr double renderScale = 0.5; // pixels per point

// Page `index` of `pdf` rendered by poppler on white, annotations included, rotation applied.
Rendering render(const std::string& pdf, int index = 0) {
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    GError* error = nullptr;
    std::unique_ptr<PopplerDocument, GObjectRelease> document(
        poppler_document_new_from_bytes(bytes, nullptr, &error));
    // The document holds its own reference to the bytes, so this one can be dropped whether or not
    // opening succeeded.
    g_bytes_unref(bytes);
    if (!document) {
        // ADD_FAILURE records the failure but does not leave the function, hence the explicit
        // return of an empty Rendering below.
        ADD_FAILURE() << "poppler cannot open the result: " << (error ? error->message : "");
        g_clear_error(&error);
        return {};
    }
    // Declared after `document`, so the page is released before the document it came from.
    std::unique_ptr<PopplerPage, GObjectRelease> page(
        poppler_document_get_page(document.get(), index));
    double width = 0;
    double height = 0;
    poppler_page_get_size(page.get(), &width, &height); // already turned by the rotation
    Rendering rendering;
    rendering.width = static_cast<int>(std::lround(width * renderScale));
    rendering.height = static_cast<int>(std::lround(height * renderScale));
    rendering.surface.reset(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rendering.width, rendering.height));
    CairoContext context(cairo_create(rendering.surface.get()));
    // A new ARGB32 surface is transparent black, with red at 0. Without this white ground, dark()
    // would be true for each untouched pixel and a blank page would look full of ink.
    cairo_set_source_rgb(context.get(), 1, 1, 1);
    cairo_paint(context.get());
    // From here on one cairo unit is one point, the unit in which poppler draws the page. The
    // white ground was painted first, in plain pixels.
    cairo_scale(context.get(), renderScale, renderScale);
    poppler_page_render(page.get(), context.get());
    // The context is released first and the surface flushed next, because cairo asks for a flush
    // before pixels are read directly from an image surface.
    context.reset();
    cairo_surface_flush(rendering.surface.get());
    return rendering;
}

// ---------------------------------------------------------------------------------------
// Orientation and placement on turned and cropped pages

struct Orientation {
    // Doubles as the last part of the parameterized test's name, so it may hold only letters,
    // digits and underscores and must differ from shape to shape.
    const char* name;
    PageSize media;
    // When unset, no /CropBox is written and the page shows its media box. The same holds for
    // `rotate` and /Rotate.
    std::optional<QPDFObjectHandle::Rectangle> cropBox;
    std::optional<int> rotate;
    bool onPageTree = false; // /Rotate and /CropBox inherited from the root of the page tree
    // The size after cropping and then turning. A crop box of (100, 50, 700, 850) gives 600 by
    // 800, and with a rotation of 90 the sides swap to 800 by 600.
    PageSize displayed;      // in points
};

// Checks that `page`, a rendering of a page stamped with test::singleL() and displayed at
// `displayed` points, shows the "L" upright in its lower-left corner.
void expectUprightLInLowerLeftCorner(const Rendering& page, PageSize displayed) {
    // ASSERT leaves only this helper, not the test that called it. Stopping here also keeps the
    // pixel loops away from the empty image of a failed render.
    ASSERT_EQ(page.width, std::lround(displayed.width * renderScale));
    ASSERT_EQ(page.height, std::lround(displayed.height * renderScale));

    // The bounds start inside out. On a blank page `right` stays at -1 and `left` at the page
    // width, so the ASSERT_GE after the loop catches it before the bounds are used.
    int left = page.width, right = -1, top = page.height, bottom = -1;
    for (int row = 0; row < page.height; ++row)
        for (int column = 0; column < page.width; ++column)
            if (page.dark(column, row)) {
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
    ASSERT_GE(right, left) << "no watermark on the page";

    // In the corner: the text's box sits on the margin of 3.5 % of the shorter displayed
    // side, and the ink lies inside that box, above the line's descent.
    const double shorter = std::min(displayed.width, displayed.height) * renderScale;
    // Worked in pixels: a page displayed at 600 by 800 points has a shorter side of 300 pixels and
    // a margin of 10.5. The ink may then start no further left than 8.5, the two pixels being
    // leeway for rounding and soft edges.
    const double margin = 0.035 * shorter;
    // The scale is taken as the font size relative to the shorter displayed side. The limits below
    // grow with it, since the gap between the text's box and its ink does too.
    const double fontSize = test::singleL().scale * shorter;
    EXPECT_GE(left, margin - 2);
    EXPECT_LE(left, margin + 0.15 * fontSize);
    // Rows count downward from the top, so this turns the last inked row into a distance from the
    // lower edge. In a 400 pixel high page, row 399 gives 0.
    const int fromBottom = page.height - 1 - bottom;
    EXPECT_GE(fromBottom, margin - 2);
    EXPECT_LE(fromBottom, margin + 0.35 * fontSize);
    // With the next check, this confines the ink to the lower-left quarter, so a drawing turned
    // into another corner fails even if its outline is plausible.
    EXPECT_LT(right, page.width / 2);
    EXPECT_GT(top, page.height / 2);

    // Upright and not mirrored: an "L" has its stem on the left (the top rows hold ink only
    // at the left) and its bar at the bottom (a bottom row spans nearly the whole width).
    const int inkWidth = right - left + 1;
    const int inkHeight = bottom - top + 1;
    // Covers the right half of the glyph over its top third; `right + 1` takes in the last inked
    // column, because anyDark() leaves out its right limit. With ink 20 wide and 30 high, that is
    // ten columns by ten rows, which an upright L leaves blank.
    EXPECT_FALSE(page.anyDark(left + inkWidth / 2, top, right + 1, top + inkHeight / 3))
        << "ink in the upper right of the glyph: the L is turned or mirrored";
    int widestBottomRow = 0;
    // Several rows are tried because the lowest one may hold only the soft edge of the bar. With
    // ink 40 rows high, the last six rows are measured and the widest count is kept.
    for (int row = bottom - inkHeight / 8; row <= bottom; ++row) {
        int span = 0;
        for (int column = left; column <= right; ++column)
            span += page.dark(column, row) ? 1 : 0;
        widestBottomRow = std::max(widestBottomRow, span);
    }
    // Integer arithmetic sets the limit: ink 20 columns wide needs more than 14 dark columns in
    // one row. The foot of a lone stem would not reach that.
    EXPECT_GT(widestBottomRow, inkWidth * 7 / 10) << "no bar along the bottom";
}

// GoogleTest finds this through the namespace of Orientation and uses it to print the parameter.
// Without it, failures would show the struct as raw bytes.
void PrintTo(const Orientation& shape, std::ostream* out) {
    *out << shape.name;
}

// Builds a one-page source from the Orientation of the current parameter, so both tests below see
// the same set of turned and cropped pages.
class StampOrientation : public testing::TestWithParam<Orientation> {
protected:
    std::string source() const {
        const Orientation& shape = GetParam();
        return sourcePDF({shape.media}, [&](QPDF& pdf) {
            // A blank page, so that all ink is the watermark's.
            pageObject(pdf, 0).replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, ""));
            // A page that lacks /CropBox or /Rotate takes it from its ancestors in the page tree.
            // Writing to the root node instead of the page tests that lookup.
            QPDFObjectHandle holder =
                shape.onPageTree ? pdf.getRoot().getKey("/Pages") : pageObject(pdf, 0);
            if (shape.cropBox)
                holder.replaceKey("/CropBox", QPDFObjectHandle::newArray(*shape.cropBox));
            if (shape.rotate)
                holder.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*shape.rotate));
        });
    }
};

TEST_P(StampOrientation, SingleWatermarkAtTheOriginIsUprightInTheDisplayedLowerLeftCorner) {
    // The expected size comes from the parameter and not from the rendering, so a page whose turn
    // or crop was lost fails on its size first.
    expectUprightLInLowerLeftCorner(render(stamp(source(), test::singleL()).result),
                                    GetParam().displayed);
}

TEST_P(StampOrientation, TiledWatermarkCoversTheWholeDisplayedPage) {
    Rendering page = render(stamp(source(), denseTiles()).result);
    // Stops after a failed render, which would otherwise add sixteen reports of empty cells.
    ASSERT_GT(page.width, 0);
    // The limits are multiplied before they are divided, so neighbouring cells meet without gaps.
    // A width of 300 is cut at 0, 75, 150, 225 and 300.
    constexpr int cells = 4;
    for (int cellRow = 0; cellRow < cells; ++cellRow)
        for (int cellColumn = 0; cellColumn < cells; ++cellColumn)
            EXPECT_TRUE(page.anyDark(page.width * cellColumn / cells, page.height * cellRow / cells,
                                     page.width * (cellColumn + 1) / cells,
                                     page.height * (cellRow + 1) / cells))
                << "no ink in cell (" << cellColumn << ", " << cellRow << ")";
}

// Rotations count clockwise in whole turns of 360, so -90 shows the page like 270, and 450 like
// 90. The last shape combines inheritance, a shifted crop box and a turn, where mistakes in the
// order of the steps would show.
INSTANTIATE_TEST_SUITE_P(
    TurnedAndCroppedPages, StampOrientation,
    testing::Values(Orientation{"CropBoxWithOrigin",
                                {800, 900},
                                QPDFObjectHandle::Rectangle(100, 50, 700, 850),
                                {},
                                false,
                                {600, 800}},
                    Orientation{"Rotate90", {600, 800}, {}, 90, false, {800, 600}},
                    Orientation{"RotateMinus90", {600, 800}, {}, -90, false, {800, 600}},
                    Orientation{"Rotate180", {600, 800}, {}, 180, false, {600, 800}},
                    Orientation{"Rotate270", {600, 800}, {}, 270, false, {800, 600}},
                    Orientation{"Rotate450", {600, 800}, {}, 450, false, {800, 600}},
                    Orientation{"InheritedRotate90AndCropBoxWithOrigin",
                                {800, 900},
                                QPDFObjectHandle::Rectangle(100, 50, 700, 850),
                                90,
                                true,
                                {800, 600}}),
    [](const testing::TestParamInfo<Orientation>& param) { return std::string(param.param.name); });

// Pages of one shape share one drawing of the watermark; pages that differ in size or
// rotation must each get their own, also when there are more shapes than drawings kept.
TEST(StampPDF, EveryPageShapeInADocumentGetsItsOwnDrawing) {
    // The two lists run in parallel: entry N of each describes page N.
    std::vector<PageSize> sizes;
    std::vector<int> rotations;
    for (int index = 0; index < 20; ++index) {
        // Ten sizes, each upright and turned: twenty shapes.
        sizes.push_back({300.0 + 10 * (index / 2), 400});
        // Indices 0 and 1 share a width of 300, 2 and 3 a width of 310, and so on up to 390. The
        // odd one of each pair is turned, so neighbours differ in rotation alone.
        rotations.push_back(index % 2 == 1 ? 90 : 0);
    }
    sizes.push_back(sizes[0]); // the first shape again, after it has been dropped
    rotations.push_back(rotations[0]);
    const std::string pdf = sourcePDF(sizes, [&](QPDF& document) {
        for (std::size_t index = 0; index < sizes.size(); ++index) {
            QPDFObjectHandle page = pageObject(document, index);
            // Removes the page's own drawing, so that the bounds found later are those of the
            // watermark.
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&document, ""));
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotations[index]));
        }
    });
    const std::string result = stamp(pdf, test::singleL()).result;
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        // Names the page in each failure below, including those raised inside the helper, which
        // knows nothing of the index.
        SCOPED_TRACE("page " + std::to_string(index));
        // A turned page of 300 by 400 points is displayed at 400 by 300, so the expected sides are
        // swapped.
        const bool turned = rotations[index] == 90;
        expectUprightLInLowerLeftCorner(render(result, static_cast<int>(index)),
                                        turned ? PageSize{sizes[index].height, sizes[index].width}
                                               : sizes[index]);
    }
}

// Pages of one shape share one appearance (which keeps long documents small); a page that
// differs in size or rotation must not show another shape's drawing. Each page keeps an
// annotation of its own.
TEST(StampPDF, PagesOfOneShapeShareOneAppearance) {
    const std::string pdf =
        sourcePDF({{300, 400}, {500, 600}, {400, 300}, {300, 400}, {300, 400}}, [](QPDF& document) {
            // Page 1: a crop box of the first page's size at another origin.
            pageObject(document, 1).replaceKey("/CropBox", box(100, 100, 400, 500));
            // Page 3 now shows as 400 by 300, just like page 2, but gets there by a turn. Equal
            // displayed sizes must not be enough to share a drawing.
            pageObject(document, 3).replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        });
    ParsedPDF result(stamp(pdf, plainSettings()).result);
    std::vector<QPDFObjectHandle> pages = result.pages();
    ASSERT_EQ(pages.size(), 5u);
    std::vector<QPDFObjGen> appearances;
    // A set keeps each object once. Its size equals the number of pages only if no two pages point
    // to the same annotation.
    std::set<QPDFObjGen> annotations;
    for (QPDFObjectHandle& page : pages) {
        ASSERT_EQ(page.getKey("/Annots").getArrayNItems(), 1);
        QPDFObjectHandle annotation = page.getKey("/Annots").getArrayItem(0);
        // /P must lead back to the page that lists the annotation, which a single annotation
        // shared between pages could not do.
        EXPECT_EQ(annotation.getKey("/P").getObjGen(), page.getObjGen());
        annotations.insert(annotation.getObjGen());
        // The object number identifies the appearance stream, so equal numbers mean one shared
        // stream and not merely two with equal content.
        appearances.push_back(annotation.getKey("/AP").getKey("/N").getObjGen());
    }
    EXPECT_EQ(annotations.size(), pages.size());
    EXPECT_EQ(appearances[1], appearances[0]);
    EXPECT_EQ(appearances[4], appearances[0]);
    EXPECT_EQ((std::set<QPDFObjGen>{appearances[0], appearances[2], appearances[3]}).size(), 3u)
        << "another size or rotation must have its own appearance";
    // Though page 1 shares its appearance with page 0, its /Rect keeps the crop box's own origin.
    // The viewer moves the shared drawing there.
    EXPECT_EQ(numbers(pages[1].getKey("/Annots").getArrayItem(0).getKey("/Rect")),
              (std::vector<double>{100, 100, 400, 500}));
}

// The stamp annotations of a result: for each page, the last annotation's /Contents and
// appearance, and the page's number of annotations.
struct PageStamp {
    std::string contents;
    // Object numbers have meaning within one file only. Compare them between pages of one result,
    // not between two results.
    QPDFObjGen appearance;
    // Counts the annotations the source already had as well as the stamp.
    int annotations = 0;
};

// Each page must have at least one annotation, and the stamp is taken to be the last. The texts
// and object numbers are copied out, because the parsed document ends with the function.
std::vector<PageStamp> pageStamps(const std::string& pdf) {
    ParsedPDF result(pdf);
    std::vector<PageStamp> stamps;
    for (QPDFObjectHandle& page : result.pages()) {
        QPDFObjectHandle annotations = page.getKey("/Annots");
        QPDFObjectHandle last = annotations.getArrayItem(annotations.getArrayNItems() - 1);
        stamps.push_back({last.getKey("/Contents").getUTF8Value(),
                          last.getKey("/AP").getKey("/N").getObjGen(),
                          annotations.getArrayNItems()});
    }
    return stamps;
}

// The caller keeps the file, unlike with stamp(), so one source can be stamped repeatedly.
SourceDocument pdfSource(const std::filesystem::path& path) {
    SourceDocument source;
    source.url = path;
    source.isPDF = true;
    return source;
}

// Fields are filled in page by page: pages whose text comes out the same still share their
// appearance, and {page} gives every page its own. /Contents is the text of its page.
TEST(StampPDF, FilledInTextsDecideWhichPagesShareAnAppearance) {
    // Owns the source file, so it must live until the last stampPDF call of the test.
    TemporaryDirectory folder;
    writeFile(folder / "source.pdf", sourcePDF({{300, 400}, {300, 400}, {300, 400}}));
    FieldValues fields;
    fields.name = "Alice Martin";
    fields.file = "source";
    fields.date = "2026-12-14";

    WatermarkSettings settings = plainSettings();
    settings.text = "{name} · {date}";
    // The empty arguments stand for no progress callback and a token that can never be stopped.
    // The returned view is made into a string while the bytes behind it are still alive.
    std::vector<PageStamp> shared =
        pageStamps(std::string(stampPDF(pdfSource(folder / "source.pdf"), settings, {}, {},
                                        PDFWatermarkMode::annotation, fields)
                                   .view()));
    ASSERT_EQ(shared.size(), 3u);
    for (const PageStamp& page : shared) {
        EXPECT_EQ(page.contents, "Alice Martin · 2026-12-14");
        // The fields come out alike on each page, so the three pages of one size must point to the
        // same stream.
        EXPECT_EQ(page.appearance, shared[0].appearance);
    }

    // Only {page} differs between pages, giving 1/3, 2/3 and 3/3. One differing character is
    // enough to rule out sharing.
    settings.text = "{name} · {date} · {page}/{pages}";
    std::vector<PageStamp> own =
        pageStamps(std::string(stampPDF(pdfSource(folder / "source.pdf"), settings, {}, {},
                                        PDFWatermarkMode::annotation, fields)
                                   .view()));
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[0].contents, "Alice Martin · 2026-12-14 · 1/3");
    EXPECT_EQ(own[2].contents, "Alice Martin · 2026-12-14 · 3/3");
    EXPECT_EQ(
        (std::set<QPDFObjGen>{own[0].appearance, own[1].appearance, own[2].appearance}).size(), 3u);

    // Escapes write one brace; an unclosed field is painted as typed.
    settings.text = "{{QUILLARY}} {unknown";
    // The doubled braces each become one, and the text after the unclosed brace stays as it is. No
    // exception is expected for the unfinished field.
    for (const PageStamp& page :
         pageStamps(std::string(stampPDF(pdfSource(folder / "source.pdf"), settings, {}, {},
                                         PDFWatermarkMode::annotation, fields)
                                    .view())))
        EXPECT_EQ(page.contents, "{QUILLARY} {unknown");
}

// One reading makes many copies: each copy holds the annotations the source had plus its own
// stamp, never the stamps of the copies made before it, and is the copy stampPDF makes.
TEST(StampPDF, OneStamperMakesIndependentCopies) {
    TemporaryDirectory folder;
    writeFile(folder / "source.pdf", sourcePDF({{300, 400}, {500, 600}}, [](QPDF& document) {
                  QPDFObjectHandle note = document.makeIndirectObject(
                      QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Text "
                                              "/Rect [10 10 30 30] /Contents (note) >>"));
                  // The note goes on the second page only, so the copies cover both a page without
                  // /Annots and one whose array already has an entry.
                  pageObject(document, 1).replaceKey("/Annots", QPDFObjectHandle::newArray({note}));
              }));
    WatermarkSettings settings = plainSettings();
    settings.text = "For {name}, page {page}";
    // Reads the source once, and the copies below are made from that one reading. Anything a copy
    // left behind would therefore reach the next one.
    PdfStamper stamper(pdfSource(folder / "source.pdf"));
    EXPECT_EQ(stamper.pageCount(), 2);
    // Leftovers can only show from the second copy on, so one round would prove nothing. The
    // accented name also takes text outside ASCII through /Contents and back.
    for (const char* name : {"Alice", "Bob", "Chloé"}) {
        FieldValues fields;
        fields.name = name;
        // Declared inside the loop, so each copy must report its progress afresh from one half to
        // one.
        std::vector<double> progress;
        const std::string copy(
            stamper.stamp(settings, fields, [&](double value) { progress.push_back(value); }, {})
                .view());
        EXPECT_EQ(progress, (std::vector<double>{0.5, 1.0}));
        std::vector<PageStamp> pages = pageStamps(copy);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[0].contents, std::string("For ") + name + ", page 1");
        EXPECT_EQ(pages[1].contents, std::string("For ") + name + ", page 2");
        // If Alice's stamps stayed behind, Bob's copy would count 2 here and 3 on the next page.
        EXPECT_EQ(pages[0].annotations, 1);
        EXPECT_EQ(pages[1].annotations, 2) << "the note and this copy's stamp only";

        // A separate reading of the same file serves as the reference. The second page is compared
        // because it is the one that mixes an older annotation with the stamp.
        std::vector<PageStamp> alone =
            pageStamps(std::string(stampPDF(pdfSource(folder / "source.pdf"), settings, {}, {},
                                            PDFWatermarkMode::annotation, fields)
                                       .view()));
        EXPECT_EQ(alone[1].contents, pages[1].contents);
        EXPECT_EQ(alone[1].annotations, pages[1].annotations);
    }
}

// The export draws each copy's watermark on its own thread, outside the stamper's lock, once
// the first copy has checked the pages: such a copy is the one stamp() makes whole.
TEST(StampPDF, ACopyDrawnApartIsTheCopyTheStamperMakes) {
    TemporaryDirectory folder;
    writeFile(folder / "source.pdf", sourcePDF({{300, 400}, {500, 600}}));
    WatermarkSettings settings = plainSettings();
    settings.text = "For {name}, page {page}";
    PdfStamper stamper(pdfSource(folder / "source.pdf"));
    EXPECT_EQ(stamper.pageShapes(), nullptr) << "no page is checked before the first copy";

    // Returns the content stream of each page's stamp. Two separately made files can be compared
    // by these, whereas object numbers or whole-file bytes could differ for reasons unrelated to
    // the drawing.
    auto appearances = [](const std::string& pdf) {
        ParsedPDF parsed(pdf);
        std::vector<std::string> streams;
        for (QPDFObjectHandle& page : parsed.pages()) {
            QPDFObjectHandle annotations = page.getKey("/Annots");
            QPDFObjectHandle last = annotations.getArrayItem(annotations.getArrayNItems() - 1);
            // Undoes general-purpose filters such as Flate, so the drawing instructions are
            // compared and not their compressed form.
            const std::shared_ptr<Buffer> data =
                last.getKey("/AP").getKey("/N").getStreamData(qpdf_dl_generalized);
            // The length is passed explicitly because stream data has no terminator and may
            // contain zero bytes.
            streams.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        }
        return streams;
    };
    for (const char* name : {"Alice", "Bob"}) {
        FieldValues fields;
        fields.name = name;
        const std::string whole(stamper.stamp(settings, fields, {}, {}).view());
        // Asked for after stamp(), since the shapes exist only once a first copy has checked the
        // pages. The shared pointer keeps them alive for as long as the thread draws from them.
        const std::shared_ptr<const PdfStamper::PageShapes> shapes = stamper.pageShapes();
        ASSERT_NE(shapes, nullptr);
        std::vector<double> progress;
        // Stays empty until the thread assigns the drawing, which allows it to be declared out
        // here and used after the join.
        std::optional<StampDrawing> drawing;
        // Joined at once: the thread writes to locals of this loop, and the join makes its writes
        // visible before they are read. What matters is that draw() runs on a thread other than
        // the stamper's.
        std::thread([&] {
            drawing = PdfStamper::draw(*shapes, settings, fields,
                                       [&](double value) { progress.push_back(value); }, {});
        }).join();
        ASSERT_TRUE(drawing);
        // These values come from draw() alone, as the stamp() call that takes a finished drawing
        // is given no progress callback.
        EXPECT_EQ(progress, (std::vector<double>{0.5, 1.0}));
        const std::string apart(stamper.stamp(*drawing, {}).view());
        std::vector<PageStamp> pages = pageStamps(apart);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[1].contents, std::string("For ") + name + ", page 2");
        // The stamper has already made a whole copy by now, so a count of 2 would mean that copy's
        // stamp was still in place.
        EXPECT_EQ(pages[1].annotations, 1) << "this copy's stamp only";
        EXPECT_EQ(appearances(apart), appearances(whole));
    }

    // A drawing for other pages is refused, not stamped on the wrong ones.
    StampDrawing wrong = PdfStamper::draw(*stamper.pageShapes(), settings, {}, {}, {});
    // Both lists lose their last entry together, so they stay in step with each other and describe
    // one page fewer than the source has. The refusal must come from that comparison with the
    // source.
    wrong.pageOfSource.pop_back();
    wrong.pageTexts.pop_back();
    try {
        (void)stamper.stamp(wrong, {});
        ADD_FAILURE() << "stamped";
    } catch (const WatermarkException& failure) {
        // Compares the names of the errors, so a failure prints readable words.
        EXPECT_EQ(caseName(failure.error()), caseName(WatermarkError::renderFailed));
    }
}

// A copy stopped halfway leaves nothing of itself in the stamper: the next copy is whole.
TEST(StampPDF, AStamperMakesWholeCopiesAfterAStoppedOne) {
    TemporaryDirectory folder;
    writeFile(folder / "source.pdf", sourcePDF(std::vector<PageSize>(6, PageSize{300, 400})));
    PdfStamper stamper(pdfSource(folder / "source.pdf"));
    std::stop_source stop;
    // With six pages the values are 1/6, 2/6 and then exactly 0.5, so the stop is requested once
    // the third page is done. The copy is abandoned with some pages stamped and others not.
    EXPECT_THROW(stamper.stamp(
                     plainSettings(), {},
                     [&](double value) {
                         if (value >= 0.5)
                             stop.request_stop();
                     },
                     stop.get_token()),
                 CancellationError);
    // Uses the same stamper with a fresh token, so the earlier request has no effect on this copy.
    const std::string copy(stamper.stamp(plainSettings(), {}, {}, {}).view());
    std::vector<PageStamp> pages = pageStamps(copy);
    ASSERT_EQ(pages.size(), 6u);
    // A stamp left over from the stopped copy would raise the count to 2 on the pages it had
    // reached.
    for (const PageStamp& page : pages)
        EXPECT_EQ(page.annotations, 1);
}

// A viewer maps the appearance's box onto /Rect; if their sizes differed the watermark would
// be stretched. The stamp page must be sized from the very box the annotation covers.
TEST(StampPDF, StampPageHasTheSizeOfTheAnnotationRect) {
    struct Case {
        const char* name;
        Edit edit;
        // The expected /Rect, number for number, in the order the box was written.
        std::vector<double> rect;
    };
    // The expected boxes show what must not happen to them: the large crop box is not cut down to
    // the 600 by 800 media box, and swapped corners are not put in order.
    const std::vector<Case> cases{
        {"crop box larger than the media box",
         [](QPDF& pdf) { pageObject(pdf, 0).replaceKey("/CropBox", box(-50, -60, 700, 900)); },
         {-50, -60, 700, 900}},
        {"crop box with its corners swapped",
         [](QPDF& pdf) { pageObject(pdf, 0).replaceKey("/CropBox", box(500, 700, 20, 10)); },
         {500, 700, 20, 10}},
        {"crop box inherited from the page tree",
         [](QPDF& pdf) {
             pdf.getRoot().getKey("/Pages").replaceKey("/CropBox", box(10, 20, 310, 420));
         },
         {10, 20, 310, 420}},
        {"no crop box: the media box", [](QPDF&) {}, {0, 0, 600, 800}},
    };
    for (const Case& shape : cases) {
        SCOPED_TRACE(shape.name);
        ParsedPDF result(stamp(sourcePDF({{600, 800}}, shape.edit), plainSettings()).result);
        QPDFObjectHandle annotations = result.pages().at(0).getKey("/Annots");
        ASSERT_EQ(annotations.getArrayNItems(), 1);
        QPDFObjectHandle annotation = annotations.getArrayItem(0);
        const std::vector<double> rect = numbers(annotation.getKey("/Rect"));
        EXPECT_EQ(rect, shape.rect);
        const std::vector<double> bbox =
            numbers(annotation.getKey("/AP").getKey("/N").getDict().getKey("/BBox"));
        ASSERT_EQ(bbox.size(), 4u);
        // The appearance has its own coordinates starting at zero, wherever the page's box lies.
        // The offset belongs to /Rect alone.
        EXPECT_DOUBLE_EQ(bbox[0], 0);
        EXPECT_DOUBLE_EQ(bbox[1], 0);
        // Swapped corners give negative differences, hence the absolute value: 20 - 500 becomes a
        // width of 480. For the large crop box, 700 - (-50) gives 750. The tolerance allows for
        // decimals rounded when the PDF was written.
        EXPECT_NEAR(bbox[2], std::fabs(rect[2] - rect[0]), 1e-3);
        EXPECT_NEAR(bbox[3], std::fabs(rect[3] - rect[1]), 1e-3);
    }
}

// ---------------------------------------------------------------------------------------
// Progress and cancellation

TEST(StampPDF, ReportsProgressOncePerPageEndingAtOne) {
    StampRun run = stamp(sourcePDF({{300, 400}, {400, 300}, {500, 500}}), plainSettings());
    ASSERT_EQ(run.progress.size(), 3u);
    EXPECT_DOUBLE_EQ(run.progress[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(run.progress[1], 2.0 / 3);
    // Compared exactly, unlike the fractions before it, so a caller may test for 1.0 to recognise
    // the end.
    EXPECT_EQ(run.progress[2], 1.0);
    // Every page got its stamp, and each source page kept its size.
    ParsedPDF result(run.result);
    std::vector<QPDFObjectHandle> pages = result.pages();
    ASSERT_EQ(pages.size(), 3u);
    for (QPDFObjectHandle& page : pages)
        EXPECT_EQ(page.getKey("/Annots").getArrayNItems(), 1);
    // The middle page is wider than it is high, so a swapped or shared size would show here.
    EXPECT_EQ(numbers(pages[1].getKey("/MediaBox")), (std::vector<double>{0, 0, 400, 300}));
}

TEST(StampPDF, CancellationStopsAtTheNextPageOrAfterTheLastAndReturnsNothing) {
    // All pages are alike, so only the moment of the stop differs between the cases.
    const std::string tenPages = sourcePDF(std::vector<PageSize>(10, PageSize{200, 200}));
    struct Case {
        const char* name;
        std::size_t cancelAfterPages; // the stop is requested once this many pages are done
    };
    for (const Case& point : {Case{"before the first page", 0}, Case{"while drawing page 3", 3},
                              Case{"after the last page", 10}}) {
        SCOPED_TRACE(point.name);
        std::stop_source stop;
        // Requested before the call, because a page count of 0 is never met by the counter below,
        // which is at least 1 when compared. stamp() takes the source by value, but copies share
        // one stop state, so the request still arrives.
        if (point.cancelAfterPages == 0)
            stop.request_stop();
        std::size_t calls = 0;
        EXPECT_THROW(stamp(
                         tenPages, plainSettings(),
                         [&](double, std::stop_source& source) {
                             // True on one call only. In the last case that is the tenth and final
                             // page, and the finished work must still be given up with a
                             // CancellationError.
                             if (++calls == point.cancelAfterPages)
                                 source.request_stop();
                         },
                         stop),
                     CancellationError);
        // A call beyond the chosen one would mean that another page was drawn although the stop
        // had been requested.
        EXPECT_EQ(calls, point.cancelAfterPages) << "pages drawn after the stop";
    }
}

// ---------------------------------------------------------------------------------------
// Documents that are refused, and near misses that are not

// A page annotation that is a form field, set up by `fields` on page `index`.
void addWidget(QPDF& pdf, std::size_t index, QPDFObjectHandle widget) {
    // The widget is completed in place, and entries the caller set, such as /FT, /V or /Parent,
    // stay as they are. Any annotations the page had are replaced by this one.
    widget.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    widget.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
    widget.replaceKey("/Rect", box(0, 0, 10, 10));
    QPDFObjectHandle annotations = QPDFObjectHandle::newArray();
    annotations.appendItem(pdf.makeIndirectObject(widget));
    pageObject(pdf, index).replaceKey("/Annots", annotations);
}

QPDFObjectHandle dictionary(const std::map<std::string, QPDFObjectHandle>& entries) {
    return QPDFObjectHandle::newDictionary(entries);
}

QPDFObjectHandle name(const std::string& text) {
    return QPDFObjectHandle::newName(text);
}

// Has only a type and a filter, without signed bytes. The refusals below show that such a
// dictionary is already treated as a signature; nothing is verified.
QPDFObjectHandle signatureValue() {
    return dictionary({{"/Type", name("/Sig")}, {"/Filter", name("/Adobe.PPKLite")}});
}

// A widget whose field data sits on its parent field: `parentEntries` on the parent,
// `widgetEntries` on the widget.
Edit fieldWithParent(std::map<std::string, QPDFObjectHandle> parentEntries,
                     std::map<std::string, QPDFObjectHandle> widgetEntries) {
    // Copies the entries into the lambda, because the edit runs later, when the parameters are
    // gone.
    return [=](QPDF& pdf) {
        // Both dictionaries become indirect objects before they are linked. /Parent and /Kids
        // point at each other, and only references can express such a circle in a file.
        QPDFObjectHandle parent = pdf.makeIndirectObject(dictionary(parentEntries));
        QPDFObjectHandle widget = pdf.makeIndirectObject(dictionary(widgetEntries));
        widget.replaceKey("/Parent", parent);
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        kids.appendItem(widget);
        parent.replaceKey("/Kids", kids);
        // The widget goes on the second page, so the source needs at least two pages, and a
        // refusal found there comes after one page has been drawn.
        addWidget(pdf, 1, widget);
    };
}

// A form whose /Fields array holds `fields` (made indirect), on no page.
Edit formFields(std::function<std::vector<QPDFObjectHandle>(QPDF&)> fields) {
    // `fields` is called with the document being edited, so it can create indirect objects there
    // and link them to each other.
    return [=](QPDF& pdf) {
        QPDFObjectHandle array = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle& field : fields(pdf))
            array.appendItem(pdf.makeIndirectObject(field));
        pdf.getRoot().replaceKey("/AcroForm", dictionary({{"/Fields", array}}));
    };
}

// The catalog's /Perms with `key` → `value`.
Edit permissions(const std::string& key, QPDFObjectHandle value) {
    // The value is stored as an indirect object, so a check has to follow the reference to see
    // what kind of dictionary it is.
    return [=](QPDF& pdf) {
        pdf.getRoot().replaceKey("/Perms", dictionary({{key, pdf.makeIndirectObject(value)}}));
    };
}

TEST(StampPDF, RefusesDocumentsItMustNotOrCannotStamp) {
    const std::string twoPages = sourcePDF({{300, 400}, {300, 400}});
    struct Case {
        const char* name;
        std::string pdf;
        WatermarkError error;
        // Tells when the problem must be noticed. With 0 the document is refused before any page
        // is done, with 1 the second page is at fault, and with 2 the damage to the page tree is
        // reported only after both pages.
        std::size_t pagesDrawn; // progress calls before the refusal
    };
    const std::vector<Case> cases{
        {"garbage bytes", "this is not a PDF at all\n", WatermarkError::unreadable, 0},
        {"an empty file", "", WatermarkError::unreadable, 0},
        {"no pages",
         rewritePDF(cairoPDF({{100, 100}}),
                    [](QPDF& pdf) {
                        // Removes the one page that cairo made, leaving a well-formed file with an
                        // empty page tree.
                        QPDFPageDocumentHelper helper(pdf);
                        helper.removePage(helper.getAllPages()[0]);
                    }),
         WatermarkError::unreadable, 0},
        {"a user password", encryptedPDF(twoPages, "secret", true, true), WatermarkError::lockedPDF,
         0},
        {"annotations forbidden", encryptedPDF(twoPages, "", false, true),
         WatermarkError::restrictedPDF, 0},
        {"every change forbidden", encryptedPDF(twoPages, "", false, false),
         WatermarkError::restrictedPDF, 0},
        {"page 2 has an empty crop box",
         sourcePDF({{300, 400}, {300, 400}},
                   [](QPDF& pdf) { pageObject(pdf, 1).replaceKey("/CropBox", box(0, 0, 300, 0)); }),
         WatermarkError::invalidPage, 1},
        {"page 2 has a crop box that is not a rectangle",
         sourcePDF({{300, 400}, {300, 400}},
                   [](QPDF& pdf) {
                       // One number where four are needed. Inside this lambda the name hides the
                       // numbers() helper used elsewhere.
                       QPDFObjectHandle numbers = QPDFObjectHandle::newArray();
                       numbers.appendItem(QPDFObjectHandle::newInteger(300));
                       pageObject(pdf, 1).replaceKey("/CropBox", numbers);
                   }),
         WatermarkError::invalidPage, 1},
        {"a signed signature field on page 2",
         sourcePDF(
             {{300, 400}, {300, 400}},
             [](QPDF& pdf) {
                 // The plainest form: the type and the value both sit on the widget. The two cases
                 // after it move the type, or both entries, to the parent, where they must be
                 // found as inherited.
                 addWidget(pdf, 1, dictionary({{"/FT", name("/Sig")}, {"/V", signatureValue()}}));
             }),
         WatermarkError::signedPDF, 1},
        {"a signature field typed by its parent",
         sourcePDF({{300, 400}, {300, 400}},
                   fieldWithParent({{"/FT", name("/Sig")}}, {{"/V", signatureValue()}})),
         WatermarkError::signedPDF, 1},
        {"a signature field whose value is on its parent",
         sourcePDF({{300, 400}, {300, 400}},
                   fieldWithParent({{"/FT", name("/Sig")}, {"/V", signatureValue()}}, {})),
         WatermarkError::signedPDF, 1},
        {"an invisible signature: a signed field of the form on no page",
         sourcePDF({{300, 400}, {300, 400}}, formFields([](QPDF&) {
                       // No page lists this field, so a check of page annotations alone would pass
                       // it. It has to be found through the form's /Fields before the first page
                       // is drawn.
                       return std::vector{dictionary({{"/FT", name("/Sig")},
                                                      {"/T", QPDFObjectHandle::newString("s")},
                                                      {"/V", signatureValue()}})};
                   })),
         WatermarkError::signedPDF, 0},
        {"a signed kid of a form field that gives it its type",
         sourcePDF({{300, 400}, {300, 400}}, formFields([](QPDF& pdf) {
                       // The type is on the parent and the value on the kid, so neither looks
                       // signed alone. The walk down /Kids has to carry the type along.
                       QPDFObjectHandle parent = pdf.makeIndirectObject(dictionary(
                           {{"/FT", name("/Sig")}, {"/T", QPDFObjectHandle::newString("p")}}));
                       QPDFObjectHandle kid = pdf.makeIndirectObject(
                           dictionary({{"/Parent", parent}, {"/V", signatureValue()}}));
                       parent.replaceKey("/Kids", QPDFObjectHandle::newArray({kid}));
                       return std::vector{parent};
                   })),
         WatermarkError::signedPDF, 0},
        {"a certification signature in /Perms",
         sourcePDF({{300, 400}, {300, 400}}, permissions("/DocMDP", signatureValue())),
         WatermarkError::signedPDF, 0},
        {"a usage-rights signature in /Perms, without /Type",
         sourcePDF(
             {{300, 400}, {300, 400}},
             permissions("/UR3", dictionary({{"/Filter", name("/Adobe.PPKLite")},
                                             {"/Contents", QPDFObjectHandle::newString(
                                                               std::string("\x30\x82", 2))}}))),
         WatermarkError::signedPDF, 0},
        {"a file whose page tree qpdf must mend",
         sourcePDF({{300, 400}, {300, 400}},
                   [](QPDF& pdf) { pageObject(pdf, 1).replaceKey("/Type", name("/Pages")); }),
         WatermarkError::unreadable, 2},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.name);
        std::size_t calls = 0;
        // A try block is used in place of EXPECT_THROW because the error inside the exception is
        // checked too. An exception of another type leaves the test and fails it.
        try {
            stamp(refused.pdf, plainSettings(), [&](double, std::stop_source&) { ++calls; });
            ADD_FAILURE() << "stamped";
        } catch (const WatermarkException& failure) {
            EXPECT_EQ(caseName(failure.error()), caseName(refused.error));
        }
        // Checked after the catch, so the count is compared whether the document was refused or
        // stamped by mistake.
        EXPECT_EQ(calls, refused.pagesDrawn);
    }
}

TEST(StampPDF, StampsFieldsAndPermissionsThatDoNotForbidIt) {
    const std::string twoPages = sourcePDF({{300, 400}, {300, 400}});
    struct Case {
        const char* name;
        std::string pdf;
    };
    // Each case lacks one thing that would make a counterpart in the refused list count as signed
    // or restricted, so an overly strict check fails here.
    const std::vector<Case> cases{
        {"an empty signature field",
         sourcePDF({{300, 400}, {300, 400}},
                   [](QPDF& pdf) {
                       // A signature field without /V is a place to sign, not a signature.
                       addWidget(pdf, 1, dictionary({{"/FT", name("/Sig")}}));
                   })},
        {"a text field with a value",
         sourcePDF({{300, 400}, {300, 400}},
                   [](QPDF& pdf) {
                       // Has a value but the wrong type, so a check that looked for /V alone would
                       // refuse it.
                       addWidget(pdf, 1,
                                 dictionary({{"/FT", name("/Tx")},
                                             {"/V", QPDFObjectHandle::newString("hello")}}));
                   })},
        {"a signature field with a null value",
         sourcePDF({{300, 400}, {300, 400}},
                   [](QPDF& pdf) {
                       // In a PDF, a null value means the same as an absent key, so the field
                       // counts as unsigned even though /V is named.
                       addWidget(pdf, 1,
                                 dictionary(
                                     {{"/FT", name("/Sig")}, {"/V", QPDFObjectHandle::newNull()}}));
                   })},
        {"parent fields that loop back",
         sourcePDF({{300, 400}, {300, 400}},
                   [](QPDF& pdf) {
                       // Neither the widget nor its parent has /FT. The search for a type
                       // therefore goes on up the chain and finds nothing to stop it.
                       fieldWithParent({}, {{"/V", signatureValue()}})(pdf);
                       QPDFObjectHandle widget =
                           pageObject(pdf, 1).getKey("/Annots").getArrayItem(0);
                       // Closes the circle from widget to parent and back to the widget. A search
                       // that did not limit itself would never return.
                       widget.getKey("/Parent").replaceKey("/Parent", widget);
                   })},
        {"encrypted, annotations allowed but other changes not",
         encryptedPDF(twoPages, "", true, false)},
        {"an empty signature field of the form whose kids loop back, and /Perms without a "
         "signature",
         sourcePDF(
             {{300, 400}, {300, 400}},
             [](QPDF& pdf) {
                 formFields([](QPDF& document) {
                     QPDFObjectHandle field = document.makeIndirectObject(dictionary(
                         {{"/FT", name("/Sig")}, {"/T", QPDFObjectHandle::newString("s")}}));
                     // The field is its own kid, so a walk down the form needs to notice where it
                     // has been. The field has no /V, so going round again finds no signature.
                     field.replaceKey("/Kids", QPDFObjectHandle::newArray({field}));
                     return std::vector{field};
                 })(pdf);
                 // The entry that names a certification signature is present, but its dictionary
                 // has neither a signature type nor a filter or contents. The key alone must not
                 // cause a refusal.
                 permissions("/DocMDP", dictionary({{"/P", QPDFObjectHandle::newInteger(2)}}))(pdf);
             })},
    };
    for (const Case& allowed : cases) {
        SCOPED_TRACE(allowed.name);
        StampRun run = stamp(allowed.pdf, plainSettings());
        EXPECT_EQ(run.progress.size(), 2u);
        ParsedPDF result(run.result);
        std::vector<QPDFObjectHandle> pages = result.pages();
        ASSERT_EQ(pages.size(), 2u);
        // The second page is the one addWidget() changes, so this is where an existing annotation
        // and the stamp must live together.
        QPDFObjectHandle annotations = pages[1].getKey("/Annots");
        ASSERT_TRUE(annotations.isArray());
        // The stamp is appended, so it comes after the widget where there is one and is the only
        // entry otherwise.
        EXPECT_EQ(
            annotations.getArrayItem(annotations.getArrayNItems() - 1).getKey("/Subtype").getName(),
            "/Stamp");
    }
}

TEST(StampPDF, FilesThatCannotBeReadGiveTheSystemsError) {
    TemporaryDirectory folder;
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::errc code;
    };
    // The first path names nothing in the empty folder. The second exists but is a directory, so a
    // check for existence alone would let it through.
    for (const Case& unreadable :
         {Case{"missing", folder / "missing.pdf", std::errc::no_such_file_or_directory},
          Case{"a folder", folder.path(), std::errc::is_a_directory}}) {
        SCOPED_TRACE(unreadable.name);
        SourceDocument source;
        source.url = unreadable.path;
        try {
            stampPDF(source, plainSettings(), {}, {});
            ADD_FAILURE() << "stamped";
        } catch (const std::system_error& failure) {
            // Two error codes are equal only if their category matches as well as their number.
            // The exception must therefore carry the generic category that make_error_code() uses
            // here.
            EXPECT_EQ(failure.code(), std::make_error_code(unreadable.code));
        }
    }
}

} // namespace
} // namespace quillary::test

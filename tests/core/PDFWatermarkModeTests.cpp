// The two ways a PDF copy gets its watermark, side by side on sources that are hard on the
// second one: a stamp annotation over each page, or the same drawing in the page content.
// Both must show the same pixels (poppler), keep the text and the source's annotations, and
// the watermark in the content must survive the deletion of every annotation.

#include "core/errors/Failure.h"
#include "core/pdf/PDFOptimizer.h"
#include "core/pdf/StampPages.h"
#include "core/platform/CairoHandles.h"
#include "tests/core/PDFTestDocuments.h"
#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <poppler.h>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <string>
#include <vector>

namespace quillary::test {
namespace {

// ---------------------------------------------------------------------------------------
// Sources

// A PDF made by Cairo whose pages hold a line of real text, a grey box and, with `tagged`,
// a structure tree (each page's content one paragraph).
std::string textPDF(const std::vector<PageSize>& pages, bool tagged = false) {
    std::string bytes;
    cairo_write_func_t append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    // Declared after `bytes`, so if an exception ends the function early the surface is destroyed
    // first, while the string it writes to still exists.
    CairoSurface surface(cairo_pdf_surface_create_for_stream(append, &bytes, 100, 100));
    CairoContext context(cairo_create(surface.get()));
    int number = 0;
    for (const PageSize& page : pages) {
        cairo_pdf_surface_set_size(surface.get(), page.width, page.height);
        // The tag opens and closes within one page, before `cairo_show_page`, so each page gets a
        // paragraph of its own in the structure tree.
        if (tagged)
            cairo_tag_begin(context.get(), "P", "");
        cairo_set_source_rgb(context.get(), 0.6, 0.6, 0.6);
        cairo_rectangle(context.get(), 30, 120, 120, 60);
        cairo_fill(context.get());
        cairo_set_source_rgb(context.get(), 0, 0, 0);
        cairo_select_font_face(context.get(), "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(context.get(), 18);
        cairo_move_to(context.get(), 30, 60);
        const std::string line = "Page " + std::to_string(++number) + " of the report";
        cairo_show_text(context.get(), line.c_str());
        if (tagged)
            cairo_tag_end(context.get(), "P");
        cairo_show_page(context.get());
    }
    // The context holds a reference to the surface, so it is released first. Finishing then writes
    // the end of the file, and only after that are the status and `bytes` complete.
    context.reset();
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("Cairo could not write the test PDF");
    return bytes;
}

// Pages count from 0, and `at` throws for an index past the last page. The handle refers to the
// page inside `pdf`, so changes made through it reach the document.
QPDFObjectHandle pageOf(QPDF& pdf, std::size_t index) {
    return QPDFPageDocumentHelper(pdf).getAllPages().at(index).getObjectHandle();
}

// Appends `operators` to the content of every page, as a stream of its own.
void appendContent(QPDF& pdf, const std::string& operators) {
    // `false` puts the new stream after the existing content. The operators therefore run in
    // whatever graphics state that content leaves behind, which the sources with unbalanced saves
    // and restores depend on.
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
        page.addPageContents(pdf.newStream(operators), false);
}

// Takes two opposite corners, not a corner and a size: (20, 40, 380, 470) is 360 wide and 430
// high.
QPDFObjectHandle rectangle(double llx, double lly, double urx, double ury) {
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(llx, lly, urx, ury));
}

QPDFObjectHandle dictionary(const std::map<std::string, QPDFObjectHandle>& entries) {
    return QPDFObjectHandle::newDictionary(entries);
}

QPDFObjectHandle name(const std::string& text) {
    return QPDFObjectHandle::newName(text);
}

// A link without a border, a hidden text field and an outline: kept by both modes, and
// none of them shows, so the pixels stay comparable.
void addLinkFieldAndOutline(QPDF& pdf) {
    QPDFObjectHandle page = pageOf(pdf, 0);
    QPDFObjectHandle link = pdf.makeIndirectObject(dictionary({
        {"/Type", name("/Annot")},
        {"/Subtype", name("/Link")},
        {"/Rect", rectangle(30, 30, 200, 70)},
        {"/Border", QPDFObjectHandle::parse("[0 0 0]")},
        {"/A", dictionary({{"/S", name("/URI")},
                           {"/URI", QPDFObjectHandle::newString("https://example.org/")}})},
    }));
    // An indirect object, because both the page's `/Annots` and the form's `/Fields` refer to it.
    // As a direct dictionary it would be written out twice, as two separate objects.
    QPDFObjectHandle field = pdf.makeIndirectObject(dictionary({
        {"/Type", name("/Annot")},
        {"/Subtype", name("/Widget")},
        {"/FT", name("/Tx")},
        {"/T", QPDFObjectHandle::newString("reviewer")},
        {"/F", QPDFObjectHandle::newInteger(2)}, // hidden
        {"/Rect", rectangle(200, 200, 300, 220)},
        {"/P", page},
    }));
    // Replaces the whole array. The order, link before field, is what `annotationTypes` later
    // reports and the test compares.
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({link, field}));
    pdf.getRoot().replaceKey("/AcroForm",
                             dictionary({{"/Fields", QPDFObjectHandle::newArray({field})}}));

    // The outline and its item point at each other. Such a cycle can only be expressed through
    // references, so both have to be indirect objects.
    QPDFObjectHandle outlines = pdf.makeIndirectObject(dictionary({{"/Type", name("/Outlines")}}));
    QPDFObjectHandle item = pdf.makeIndirectObject(dictionary({
        {"/Title", QPDFObjectHandle::newUnicodeString("Summary")},
        {"/Parent", outlines},
        {"/Dest", QPDFObjectHandle::newArray({page, name("/Fit")})},
    }));
    // The only item is both the first and the last child, and the count of 1 matches it.
    outlines.replaceKey("/First", item);
    outlines.replaceKey("/Last", item);
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    pdf.getRoot().replaceKey("/Outlines", outlines);
}

struct Source {
    const char* name;
    std::string pdf;
};

// Each source has two pages, and the edits rely on that when they ask for page 1. The turned pages
// have to stay first, since the optimisation test takes the front entry.
std::vector<Source> hardSources() {
    const std::vector<PageSize> twoPages{{400, 500}, {500, 400}};
    auto edited = [&](const std::function<void(QPDF&)>& edit) {
        return rewritePDF(textPDF(twoPages), edit);
    };
    return {
        {"pages turned by a quarter and three quarters", edited([](QPDF& pdf) {
             // A quarter turn swaps the sides as displayed: the first page, 400 by 500, shows as
             // 500 by 400, and the second one the other way round.
             pageOf(pdf, 0).replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
             pageOf(pdf, 1).replaceKey("/Rotate", QPDFObjectHandle::newInteger(270));
         })},
        {"crop boxes away from the origin, one inherited", edited([](QPDF& pdf) {
             // The first page's own box wins over the one set on the page tree below, so only the
             // second page inherits. That inherited box starts left of the origin, at -30.
             pageOf(pdf, 0).replaceKey("/CropBox", rectangle(20, 40, 380, 470));
             pdf.getRoot().getKey("/Pages").replaceKey("/CropBox", rectangle(-30, 10, 470, 390));
         })},
        // Left as they are, both would draw the watermark twice as large: a save left open
        // after a transform, and a restore of a state the content never saved.
        {"content that leaves a save open after a transform",
         edited([](QPDF& pdf) { appendContent(pdf, "2 0 0 2 0 0 cm q 0 1 0 rg 0.5 w\n"); })},
        {"content that restores more than it saves",
         edited([](QPDF& pdf) { appendContent(pdf, "Q 2 0 0 2 0 0 cm 1 0 0 rg\n"); })},
        {"a page with its own form named like the watermark's", edited([](QPDF& pdf) {
             // One blue square of 50 by 50 points, stored once and used by both pages under both
             // names.
             QPDFObjectHandle form = pdf.newStream("0 0 1 rg 0 0 50 50 re f\n");
             form.replaceDict(dictionary({{"/Type", name("/XObject")},
                                          {"/Subtype", name("/Form")},
                                          {"/BBox", rectangle(0, 0, 50, 50)}}));
             for (std::size_t index : {0, 1}) {
                 QPDFObjectHandle resources = pageOf(pdf, index).getKey("/Resources");
                 QPDFObjectHandle xobjects = resources.getKey("/XObject");
                 // The resources may have no forms yet. A new dictionary has to be put into them
                 // by hand, whereas an existing one is changed in place through its handle.
                 if (!xobjects.isDictionary()) {
                     xobjects = QPDFObjectHandle::newDictionary();
                     resources.replaceKey("/XObject", xobjects);
                 }
                 // If a copy put its own drawing under one of these names, the page's `Do` below
                 // would draw that instead of the square, and the comparison of pixels would show
                 // it.
                 xobjects.replaceKey("/QuillaryWatermark0", form);
                 xobjects.replaceKey("/QuillaryWatermark1", form);
             }
             // Each `q` and `Q` pair keeps its shift to itself, so the squares start at (250, 250)
             // and (300, 300). Without the restore the second shift would add to the first and
             // land at (550, 550), outside both pages.
             appendContent(pdf, "q 1 0 0 1 250 250 cm /QuillaryWatermark0 Do Q\n"
                                "q 1 0 0 1 300 300 cm /QuillaryWatermark1 Do Q\n");
         })},
        {"a tagged PDF", textPDF(twoPages, true)},
        {"a link, a form field and an outline", edited(addLinkFieldAndOutline)},
    };
}

// ---------------------------------------------------------------------------------------
// Copies, renderings and text

WatermarkSettings halfTransparentTiles() {
    // At half opacity a watermark drawn twice looks different from one drawn once. Over white, its
    // green of 0.1 gives 0.55 after one pass and 0.325 after two. Layout and angle keep their
    // defaults.
    WatermarkSettings settings;
    settings.text = "CONFIDENTIAL";
    settings.scale = 0.08;
    settings.spacing = 0.1;
    settings.opacity = 0.5;
    settings.red = 0.8;
    settings.green = 0.1;
    settings.blue = 0.1;
    return settings;
}

std::string copyOf(const std::string& pdf, PDFWatermarkMode mode,
                   const WatermarkSettings& settings = halfTransparentTiles()) {
    // `stampPDF` reads its source from a path, so the bytes go into a file first. Its exceptions
    // pass through to the caller, which the tests about permissions and refusals depend on.
    TemporaryDirectory folder;
    writeFile(folder / "source.pdf", pdf);
    SourceDocument source;
    source.url = folder / "source.pdf";
    source.isPDF = true;
    // The view points into a temporary result that is gone after this statement, so its bytes are
    // copied into the returned string.
    return std::string(stampPDF(source, settings, {}, {}, mode).view());
}

// Lets `std::unique_ptr` hold GLib objects. It isn't called for a null pointer, so a document that
// failed to open needs no special case here.
struct GObjectRelease {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
using Document = std::unique_ptr<PopplerDocument, GObjectRelease>;
using Page = std::unique_ptr<PopplerPage, GObjectRelease>;

Document open(const std::string& pdf) {
    // `g_bytes_new` copies the data, and the document keeps a reference of its own. That is why
    // `bytes` can be released at once and the document may outlive `pdf`.
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    // Without a place for the error, a failure shows only as a null document, which `render` and
    // `pageCount` check for.
    Document document(poppler_document_new_from_bytes(bytes, nullptr, nullptr));
    g_bytes_unref(bytes);
    return document;
}

// Rows from top to bottom without padding, so `argb` holds exactly `width` times `height` values.
// A default object is an empty picture.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

// Page `index` as displayed, annotations included, on white, at one pixel per point.
Pixels render(const std::string& pdf, int index) {
    Document document = open(pdf);
    // Records the failure but lets the test run on with an empty picture, so the other pages and
    // sources are still checked.
    if (!document) {
        ADD_FAILURE() << "poppler cannot open the PDF";
        return {};
    }
    Page page(poppler_document_get_page(document.get(), index));
    double width = 0;
    double height = 0;
    // The size already takes the page's rotation into account: a 400 by 500 page turned by 90
    // degrees reports 500 by 400, and the surface gets those sides.
    poppler_page_get_size(page.get(), &width, &height);
    Pixels pixels;
    pixels.width = static_cast<int>(std::lround(width));
    pixels.height = static_cast<int>(std::lround(height));
    CairoSurface surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixels.width, pixels.height));
    CairoContext context(cairo_create(surface.get()));
    // A new image surface of this format is black and poppler paints only the page's marks, so the
    // paper has to be laid down first.
    cairo_set_source_rgb(context.get(), 1, 1, 1);
    cairo_paint(context.get());
    poppler_page_render(page.get(), context.get());
    // Drawing has to be over and flushed before the pixels are read straight from memory.
    context.reset();
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    // The stride counts bytes and may exceed four times the width. Copying row by row leaves that
    // padding out, so two pictures can be compared value by value.
    for (int row = 0; row < pixels.height; ++row) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(data + row * stride);
        pixels.argb.insert(pixels.argb.end(), line, line + pixels.width);
    }
    return pixels;
}

// How two renderings differ: the largest difference of one colour channel, and the number
// of pixels that differ at all.
struct Difference {
    int largest = 0;
    long pixels = 0;
};

Difference difference(const Pixels& one, const Pixels& other) {
    Difference found;
    // These checks catch what the comparison of lengths below can't: pictures of 400 by 500 and
    // 500 by 400 both hold 200000 pixels.
    EXPECT_EQ(one.width, other.width);
    EXPECT_EQ(one.height, other.height);
    // Pictures of unequal length can't be compared pixel by pixel, so they count as differing as
    // much as possible. This also keeps the loop from reading past the shorter one.
    if (one.argb.size() != other.argb.size())
        return {255, static_cast<long>(std::max(one.argb.size(), other.argb.size()))};
    for (std::size_t at = 0; at < one.argb.size(); ++at) {
        int largest = 0;
        // Blue, green and red. The top byte is left out because it carries no meaning in Cairo's
        // RGB24 format.
        for (int shift : {0, 8, 16})
            largest =
                std::max(largest, std::abs(static_cast<int>((one.argb[at] >> shift) & 0xFF) -
                                           static_cast<int>((other.argb[at] >> shift) & 0xFF)));
        // For 0x00CC8080 against 0x00CD8080 only red differs, by 1: `largest` becomes at least 1
        // and the pixel is counted once, however many of its channels differ.
        found.largest = std::max(found.largest, largest);
        found.pixels += largest > 0 ? 1 : 0;
    }
    return found;
}

// The same pixels, but for rounding in antialiased edges.
void expectSamePixels(const Pixels& one, const Pixels& other, const std::string& what) {
    // Only the size of a difference is limited, not how many pixels have one. Every pixel may be
    // off by 2 of 255, but a single channel off by 3 fails.
    Difference found = difference(one, other);
    EXPECT_LE(found.largest, 2) << what;
}

// A copy that poppler can't open counts as 0 pages, so it fails the comparison with a readable
// source's count.
int pageCount(const std::string& pdf) {
    Document document = open(pdf);
    return document ? poppler_document_get_n_pages(document.get()) : 0;
}

// The page's text as poppler extracts it (what pdftotext prints).
std::string text(const std::string& pdf, int index) {
    Document document = open(pdf);
    Page page(poppler_document_get_page(document.get(), index));
    char* extracted = poppler_page_get_text(page.get());
    // Poppler may return null, from which a string must not be built. The caller owns the text,
    // and `g_free` accepts null as well.
    std::string result = extracted ? extracted : "";
    g_free(extracted);
    return result;
}

// The subtypes of the page's annotations, in their order.
std::vector<std::string> annotationTypes(QPDFObjectHandle page) {
    std::vector<std::string> types;
    // A missing key reads as a null object, so a page without annotations gives an empty list.
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (annotations.isArray())
        for (QPDFObjectHandle& annotation : annotations.getArrayAsVector())
            types.push_back(annotation.getKey("/Subtype").getName());
    return types;
}

// Takes away links and form fields along with stamps. Only the page's list goes; the page content
// and the document's `/AcroForm` entry stay.
std::string withoutAnnotations(const std::string& pdf) {
    return rewritePDF(pdf, [](QPDF& document) {
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages())
            page.getObjectHandle().removeKey("/Annots");
    });
}

// ---------------------------------------------------------------------------------------
// Tests

TEST(PDFWatermarkMode, PageContentLooksLikeTheStampAnnotationAndSurvivesItsRemoval) {
    for (const Source& source : hardSources()) {
        SCOPED_TRACE(source.name);
        const std::string annotated = copyOf(source.pdf, PDFWatermarkMode::annotation);
        const std::string drawn = copyOf(source.pdf, PDFWatermarkMode::page);
        const std::string drawnWithoutAnnotations = withoutAnnotations(drawn);
        const std::string annotatedWithoutAnnotations = withoutAnnotations(annotated);
        // Ends the test on a mismatch, because the loop below asks both documents for the same
        // page numbers.
        ASSERT_EQ(pageCount(drawn), pageCount(source.pdf));

        // Both stay alive through the loop, since the page handles taken from them belong to these
        // documents.
        ParsedPDF before(source.pdf);
        ParsedPDF after(drawn);
        for (int index = 0; index < pageCount(source.pdf); ++index) {
            SCOPED_TRACE("page " + std::to_string(index + 1));
            const Pixels annotatedPage = render(annotated, index);
            const Pixels drawnPage = render(drawn, index);
            expectSamePixels(drawnPage, annotatedPage, "drawn into the page vs the annotation");
            // Compared with the source, only the watermark should change pixels. At least a
            // twentieth of the page has to: more than 10000 of the 200000 pixels on a 400 by 500
            // page.
            EXPECT_GT(difference(drawnPage, render(source.pdf, index)).pixels,
                      drawnPage.width * drawnPage.height / 20)
                << "the watermark is missing";
            // Equal text also means that the watermark's own word must not turn up when text is
            // extracted from the copy.
            EXPECT_EQ(text(drawn, index), text(source.pdf, index));

            // The source's annotations, in their order, and no stamp among them.
            QPDFObjectHandle sourcePage = before.pages().at(index);
            QPDFObjectHandle copyPage = after.pages().at(index);
            EXPECT_EQ(annotationTypes(copyPage), annotationTypes(sourcePage));
            // A key missing from both pages compares equal, as null on each side. The watermark
            // has to fit the page's geometry, not alter it.
            for (const char* box : {"/MediaBox", "/CropBox", "/Rotate"})
                EXPECT_EQ(copyPage.getKey(box).unparse(), sourcePage.getKey(box).unparse()) << box;

            // Deleting every annotation takes the stamp annotation along, but not the
            // watermark in the content.
            expectSamePixels(render(drawnWithoutAnnotations, index), annotatedPage,
                             "drawn into the page, annotations deleted");
            EXPECT_GT(difference(render(annotatedWithoutAnnotations, index), annotatedPage).pixels,
                      0)
                << "the stamp annotation should go with the annotations";
        }
        // Compares only whether each entry exists. The tagged source and the one with the outline
        // have to keep theirs, and the others must not gain one.
        for (const char* key : {"/Outlines", "/AcroForm", "/StructTreeRoot", "/MarkInfo"})
            EXPECT_EQ(after.pdf().getRoot().hasKey(key), before.pdf().getRoot().hasKey(key)) << key;
    }
}

// Runs each set of permissions through both modes. Either the copy is refused with
// `restrictedPDF`, or it looks like the annotated copy of the unencrypted source, whichever mode
// made it.
TEST(PDFWatermarkMode, EachModeNeedsItsOwnPermission) {
    const std::string plain = textPDF({{400, 500}});
    const Pixels expected = render(copyOf(plain, PDFWatermarkMode::annotation), 0);
    struct Case {
        const char* name;
        bool allowAnnotate;
        bool allowOtherChanges;
        bool annotationAccepted;
        bool pageAccepted;
    };
    const std::vector<Case> cases{
        {"annotating allowed, changing the content forbidden", true, false, true, false},
        {"changing the content allowed, annotating forbidden", false, true, false, true},
        {"both allowed", true, true, true, true},
        {"neither allowed", false, false, false, false},
    };
    for (const Case& permissions : cases) {
        SCOPED_TRACE(permissions.name);
        // The empty user password lets the file open without asking, but with a user's rights
        // only. The owner password would lift the restrictions that this test is about.
        const std::string encrypted =
            encryptedPDF(plain, "", permissions.allowAnnotate, permissions.allowOtherChanges);
        for (PDFWatermarkMode mode : allPDFWatermarkModes) {
            SCOPED_TRACE(std::string(identifier(mode)));
            const bool accepted = mode == PDFWatermarkMode::page ? permissions.pageAccepted
                                                                 : permissions.annotationAccepted;
            std::string copy;
            // A refusal and a copy are both valid outcomes, so each path checks `accepted` for
            // itself. After a refusal there is no copy to examine, hence the `continue`.
            try {
                copy = copyOf(encrypted, mode);
            } catch (const WatermarkException& failure) {
                EXPECT_FALSE(accepted) << "refused: " << caseName(failure.error());
                EXPECT_EQ(caseName(failure.error()), caseName(WatermarkError::restrictedPDF));
                continue;
            }
            ASSERT_TRUE(accepted) << "watermarked a PDF that forbids it";
            ParsedPDF result(copy);
            EXPECT_TRUE(result.pdf().isEncrypted()) << "the copy keeps the source's encryption";
            expectSamePixels(render(copy, 0), expected, "beside the unencrypted source's copy");
            EXPECT_EQ(text(copy, 0), text(plain, 0));
        }
    }
}

// The two sources fail for separate reasons. The locked one allows every change but needs a
// password to open, so the error can't come from its permissions; the signed one opens freely.
TEST(PDFWatermarkMode, LockedAndSignedPDFsAreRefusedInBothModes) {
    const std::string plain = textPDF({{400, 500}});
    const std::string signedPDF = rewritePDF(plain, [](QPDF& pdf) {
        // Contains no signature data. A field of type `/Sig` with a value in `/V` has to be enough
        // for the PDF to count as signed.
        QPDFObjectHandle field = pdf.makeIndirectObject(dictionary({
            {"/FT", name("/Sig")},
            {"/T", QPDFObjectHandle::newString("signature")},
            {"/V", dictionary({{"/Type", name("/Sig")}, {"/Filter", name("/Adobe.PPKLite")}})},
        }));
        pdf.getRoot().replaceKey("/AcroForm",
                                 dictionary({{"/Fields", QPDFObjectHandle::newArray({field})}}));
    });
    for (PDFWatermarkMode mode : allPDFWatermarkModes) {
        SCOPED_TRACE(std::string(identifier(mode)));
        for (const auto& [pdf, error] :
             {std::pair{encryptedPDF(plain, "secret", true, true), WatermarkError::lockedPDF},
              std::pair{signedPDF, WatermarkError::signedPDF}}) {
            try {
                copyOf(pdf, mode);
                // Reached only if no exception came. An exception of another type isn't caught
                // here and fails the test as well.
                ADD_FAILURE() << "watermarked";
            } catch (const WatermarkException& failure) {
                EXPECT_EQ(caseName(failure.error()), caseName(error));
            }
        }
    }
}

// Starts from the turned pages and stamps the content only. The second comparison deletes the
// annotations from the optimised file, so the watermark must still be in the content and not have
// moved into an annotation.
TEST(PDFWatermarkMode, LosslessOptimisationKeepsTheWatermarkInTheContent) {
    const std::string source = hardSources().front().pdf;
    const std::string drawn = copyOf(source, PDFWatermarkMode::page);
    PDFBytes optimized =
        optimizePDF(PDFBytes::copyOf(std::span(reinterpret_cast<const std::uint8_t*>(drawn.data()),
                                               drawn.size())),
                    {});
    // A string of its own, because the helpers below take the PDF as `std::string` and not as a
    // view.
    const std::string result(optimized.view());
    ASSERT_EQ(pageCount(result), pageCount(source));
    for (int index = 0; index < pageCount(source); ++index) {
        expectSamePixels(render(result, index), render(drawn, index), "after optimisation");
        expectSamePixels(render(withoutAnnotations(result), index), render(drawn, index),
                         "after optimisation, annotations deleted");
    }
}

} // namespace
} // namespace quillary::test

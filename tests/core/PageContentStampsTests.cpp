// quillary_draw_shared_stamps: the stamp pages drawn into the pages' content, and the scan
// of the content's save and restore operators that makes the wrapping safe.

#include "pdfstamp/ContentNesting.h"
#include "pdfstamp/StampOverlay.h"
#include "tests/core/PDFTestDocuments.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <set>
#include <string>
#include <vector>

namespace quillary::test {
namespace {

using pdfstamp::SaveNesting;
using pdfstamp::SaveNestingScanner;

// Runs the streams of one page through a single scanner, so the depth carries over from stream to
// stream while any unfinished token does not. With byteByByte set, each write holds one byte. A
// token, escape or inline image marker is then cut at every possible place, and the scanner has to
// keep its state between writes to reach the same answer.
SaveNesting scanned(const std::vector<std::string>& streams, bool byteByByte) {
    SaveNestingScanner scanner;
    for (const std::string& stream : streams) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
        if (byteByByte) {
            for (std::size_t at = 0; at < stream.size(); ++at)
                scanner.write(bytes + at, 1);
        } else {
            scanner.write(bytes, stream.size());
        }
        // Called after each stream, not once at the end: it ends an open token or comment. Without
        // it "q" followed by "Q" would read as the one token "qQ" and count as nothing.
        scanner.finish();
    }
    return scanner.nesting();
}

TEST(SaveNestingScanner, CountsOnlyTheOperators) {
    struct Case {
        const char* name;
        std::vector<std::string> streams;
        // Depth starts at 0, a q adds one and a Q takes one away. lowest is the smallest depth
        // reached and final the depth at the end. "q Q Q Q q" runs 1, 0, -1, -2, -1, which gives
        // {-2, -1}. Content that never goes below its start has lowest 0, even if saves stay open.
        SaveNesting expected;
    };
    // Most inputs place q or Q where it is not an operator, next to a real one that must still
    // count. In the hexadecimal case <51> is the code of the letter Q, and the \r ends the
    // comment, so only the last Q counts: {-1, -1}. The image data is built with an explicit
    // length because it holds a zero byte, which would otherwise end the string.
    const std::vector<Case> cases{
        {"balanced", {"q 1 0 0 rg 0 0 10 10 re f Q"}, {0, 0}},
        {"a save left open", {"q q 2 0 0 2 0 0 cm Q"}, {0, 1}},
        {"a restore before any save", {"Q 2 0 0 2 0 0 cm q"}, {-1, 0}},
        {"deeper restores later", {"q Q Q Q q"}, {-2, -1}},
        {"letters in literal strings, nested and escaped",
         {"BT (q) Tj (Q \\) q) Tj (nested (Q) q) Tj (\\\\) Tj ET q"},
         {0, 1}},
        {"names, comments and hexadecimal strings", {"/q gs /Q Do % q q q\r<51> Tj Q"}, {-1, -1}},
        {"operators against delimiters", {"q[(a)]TJ Q/Name q<<>>q"}, {0, 2}},
        {"longer tokens", {"qq QQ Tq 0.q Qx"}, {0, 0}},
        {"inline image data",
         {std::string("q BI /W 3 /H 1 /BPC 8 /CS /G ID \0q\n", 34) + "QEIQ\nEI Q"},
         {0, 0}},
        {"an inline image that ends the stream", {"q BI /W 1 /H 1 ID xEI", "\nEI", "Q"}, {0, 0}},
        {"streams of one page", {"q", "q", "Q"}, {0, 1}},
        {"a stream boundary ends a token", {"q", "Q"}, {0, 0}},
        {"a comment ends with its stream", {"% q", "q"}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool byteByByte : {false, true}) {
            const SaveNesting found = scanned(c.streams, byteByByte);
            EXPECT_EQ(found.lowest, c.expected.lowest) << (byteByByte ? "byte by byte" : "whole");
            EXPECT_EQ(found.final, c.expected.final) << (byteByByte ? "byte by byte" : "whole");
        }
    }
}

// quillary_draw_shared_stamps on byte strings: the result, and the reason.
struct Drawn {
    // Empty when the call returned null, so a test can tell a refusal from a document.
    std::optional<std::string> result;
    quillary_stamps_reason reason = QUILLARY_STAMPS_DONE;
};

// The table has one entry for each page of the document: the index of the drawing page to show
// there. {0, 0, 1, 0} puts drawing page 1 on page 2 and drawing page 0 on the others.
Drawn drawStamps(const std::string& document, const std::string& drawing,
                 const std::vector<size_t>& table) {
    Drawn outcome;
    // Starts at a value no refusal may leave behind, so the check for 0 below proves that the call
    // itself wrote the length.
    size_t length = 12345;
    uint8_t* block = quillary_draw_shared_stamps(
        reinterpret_cast<const uint8_t*>(document.data()), document.size(),
        reinterpret_cast<const uint8_t*>(drawing.data()), drawing.size(), table.data(),
        table.size(), &length, &outcome.reason);
    if (block == nullptr) {
        EXPECT_EQ(length, 0u);
        return outcome;
    }
    // Copied by length, since a PDF may hold zero bytes. The block belongs to the caller and is
    // freed once the copy exists.
    outcome.result.emplace(reinterpret_cast<const char*>(block), length);
    std::free(block);
    return outcome;
}

// getStreamData gives the data with its filters decoded, so texts compare equal even when two
// files compress the same content differently.
std::string streamText(QPDFObjectHandle stream) {
    std::shared_ptr<Buffer> data = stream.getStreamData();
    return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
}

// The search resumes one character after each hit, so overlapping matches would count too.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The handle refers to the object inside the document, so replacing or removing a key through it
// edits the page itself. An index past the last page throws.
QPDFObjectHandle pageObject(QPDF& pdf, std::size_t index) {
    return QPDFPageDocumentHelper(pdf).getAllPages().at(index).getObjectHandle();
}

TEST(PageContentStamps, WrapsTheContentAndDrawsTheFormLastUnderANewName) {
    // Pages 0, 1 and 3 show drawing page 0, page 2 drawing page 1. Page 1 has a crop box
    // away from the origin; page 0 content that restores once before it saves twice; pages 0
    // and 3 share one /Contents array; every page shares resources inherited from the page
    // tree, which already name forms /QuillaryWatermark0 and /QuillaryWatermark_1.
    const std::string source =
        rewritePDF(cairoPDF({{300, 400}, {500, 600}, {200, 100}, {300, 400}}), [](QPDF& pdf) {
            QPDFObjectHandle form = pdf.newStream("0 0 5 5 re f");
            form.replaceDict(
                QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 5 5] >>"));
            QPDFObjectHandle resources = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary(
                {{"/XObject", QPDFObjectHandle::newDictionary({{"/QuillaryWatermark0", form},
                                                               {"/QuillaryWatermark_1", form}})}}));
            pdf.getRoot().getKey("/Pages").replaceKey("/Resources", resources);
            // A page's own /Resources would hide the inherited one, so each page has to lose its
            // own before the shared dictionary applies.
            for (std::size_t index = 0; index < 4; ++index)
                pageObject(pdf, index).removeKey("/Resources");
            // The box is 300 by 400, the size of drawing page 0, so the form needs moving but no
            // scaling: the expected matrix is 1 0 0 1 50.5 60.
            pageObject(pdf, 1).replaceKey(
                "/CropBox",
                QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(50.5, 60, 350.5, 460)));
            // Over both streams the depth runs -1, 0, 1, so lowest is -1 and final is 1. With only
            // one save in front, the leading Q would use it up, and the doubling cm would then run
            // outside any save and still apply to the stamp.
            QPDFObjectHandle shared = pdf.makeIndirectObject(QPDFObjectHandle::newArray(
                {pdf.newStream("Q 2 0 0 2 0 0 cm q"), pdf.newStream("q 0 0 1 rg")}));
            pageObject(pdf, 0).replaceKey("/Contents", shared);
            pageObject(pdf, 3).replaceKey("/Contents", shared);
        });
    const std::string drawing = cairoPDF({{300, 400}, {200, 100}});

    Drawn outcome = drawStamps(source, drawing, {0, 0, 1, 0});
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.reason, QUILLARY_STAMPS_DONE);
    // The qpdf handles taken below depend on the document they came from, so these three stay
    // alive to the end of the test.
    ParsedPDF before(source);
    ParsedPDF after(*outcome.result);
    ParsedPDF drawingDocument(drawing);
    std::vector<QPDFObjectHandle> pages = after.pages();
    ASSERT_EQ(pages.size(), 4u);

    QPDFObjectHandle xobjects = pages[0].getKey("/Parent").getKey("/Resources").getKey("/XObject");
    ASSERT_TRUE(xobjects.isDictionary());
    // Four pages add only two names, one for each drawing page. The plain name is taken for shape
    // 0 and the one with a single underscore for shape 1, so both forms move on to two
    // underscores.
    EXPECT_EQ(xobjects.getKeys(),
              (std::set<std::string>{"/QuillaryWatermark0", "/QuillaryWatermark_1",
                                     "/QuillaryWatermark__0", "/QuillaryWatermark__1"}))
        << "the page's own names stay, the forms get new ones";
    EXPECT_EQ(streamText(xobjects.getKey("/QuillaryWatermark0")), "0 0 5 5 re f");
    for (std::size_t shape : {0, 1}) {
        QPDFObjectHandle form = xobjects.getKey("/QuillaryWatermark__" + std::to_string(shape));
        ASSERT_TRUE(form.isStream());
        // The form carries no placement of its own. The cm in each page's closing stream does
        // that, which lets pages with different crop boxes share one form.
        EXPECT_FALSE(form.getDict().hasKey("/Matrix"));
        EXPECT_EQ(streamText(form), streamText(drawingDocument.pages()[shape].getKey("/Contents")));
        EXPECT_EQ(numbers(form.getDict().getKey("/BBox")),
                  numbers(drawingDocument.pages()[shape].getKey("/MediaBox")));
    }

    // saves is 1 - lowest, and restores is saves + final, which brings the depth back to 0 before
    // the stamp is drawn. Pages 0 and 3 have lowest -1 and final 1: 2 saves, 3 restores. Balanced
    // content needs one of each.
    struct Expected {
        long saves;
        long restores;
        std::string drawn; // the end of the closing stream
    };
    const std::vector<Expected> expected{
        // Restores once before it saves twice: one save more, and three restores in all.
        {2, 3, "q /QuillaryWatermark__0 Do Q\nEMC\n"},
        {1, 1, "q 1 0 0 1 50.5 60 cm /QuillaryWatermark__0 Do Q\nEMC\n"},
        {1, 1, "q /QuillaryWatermark__1 Do Q\nEMC\n"},
        {2, 3, "q /QuillaryWatermark__0 Do Q\nEMC\n"},
    };
    for (std::size_t index = 0; index < pages.size(); ++index) {
        SCOPED_TRACE("page " + std::to_string(index));
        EXPECT_FALSE(pages[index].hasKey("/Annots")) << "no annotation";
        QPDFObjectHandle contents = pages[index].getKey("/Contents");
        ASSERT_TRUE(contents.isArray());
        // Pages 0 and 3 began with one shared array. Each page now holds a direct array of its
        // own, so wrapping one cannot wrap the other a second time.
        EXPECT_FALSE(contents.isIndirect());
        std::vector<QPDFObjectHandle> streams = contents.getArrayAsVector();
        QPDFObjectHandle earlier = before.pages()[index].getKey("/Contents");
        std::vector<QPDFObjectHandle> earlierStreams =
            earlier.isArray() ? earlier.getArrayAsVector() : std::vector{earlier};
        // One stream is added in front and one behind, so an earlier stream at index n is now at n
        // + 1. The loop below relies on this size, hence the assertion that stops the test.
        ASSERT_EQ(streams.size(), earlierStreams.size() + 2);
        for (std::size_t at = 0; at < earlierStreams.size(); ++at)
            EXPECT_EQ(streamText(streams[at + 1]), streamText(earlierStreams[at]));

        const std::string opening = streamText(streams.front());
        const std::string closing = streamText(streams.back());
        std::string saves;
        for (long i = 0; i < expected[index].saves; ++i)
            saves += "q\n";
        EXPECT_EQ(opening, saves);
        // The extra one is the Q that ends the stamp's own q ... Do Q. Page 0 therefore has four
        // in its closing stream.
        EXPECT_EQ(occurrences(closing, "Q\n"),
                  static_cast<std::size_t>(expected[index].restores) + 1)
            << closing;
        EXPECT_NE(closing.find("/Artifact <</Type /Pagination /Subtype /Watermark>> BDC\n"),
                  std::string::npos)
            << closing;
        EXPECT_TRUE(closing.ends_with(expected[index].drawn)) << closing;
    }
    // Pages that need the same bytes share the streams; the shared array itself is as it was.
    EXPECT_EQ(pages[3].getKey("/Contents").getArrayItem(0).getObjGen(),
              pages[0].getKey("/Contents").getArrayItem(0).getObjGen());
    // Only the opening streams can match here: both are a single save, but the closing ones draw
    // different forms, and page 1 also moves its form.
    EXPECT_EQ(pages[2].getKey("/Contents").getArrayItem(0).getObjGen(),
              pages[1].getKey("/Contents").getArrayItem(0).getObjGen());
    // Index 3 is the closing stream, after the opening one and the two original streams.
    EXPECT_EQ(pages[3].getKey("/Contents").getArrayItem(3).getObjGen(),
              pages[0].getKey("/Contents").getArrayItem(3).getObjGen());
}

TEST(PageContentStamps, RefusesWhatItCannotDrawInto) {
    const std::string onePage = cairoPDF({{300, 400}});
    // Builds a fresh copy of the one-page document with a single key changed. The values passed in
    // are direct objects that belong to no document, so they can be placed in this one.
    auto edited = [&](const std::string& key, QPDFObjectHandle value) {
        return rewritePDF(onePage, [&](QPDF& pdf) { pageObject(pdf, 0).replaceKey(key, value); });
    };
    struct Case {
        const char* name;
        std::string document;
        std::string drawing;
        std::vector<size_t> table;
        quillary_stamps_reason reason;
    };
    // The reason tells whose input is at fault: a page document that cannot be read or drawn into
    // is damaged, while a bad drawing or table is a failure. Table {1} is out of range because the
    // drawing's only page is 0, and {0, 0} has two entries for one page.
    const std::vector<Case> cases{
        {"resources that are not a dictionary",
         edited("/Resources", QPDFObjectHandle::newArray()),
         onePage,
         {0},
         QUILLARY_STAMPS_DAMAGED_DOCUMENT},
        {"/XObject that is not a dictionary",
         edited("/Resources", QPDFObjectHandle::parse("<< /XObject 7 >>")),
         onePage,
         {0},
         QUILLARY_STAMPS_DAMAGED_DOCUMENT},
        {"a crop box that is not a rectangle",
         edited("/CropBox", QPDFObjectHandle::parse("[0 0]")),
         onePage,
         {0},
         QUILLARY_STAMPS_DAMAGED_DOCUMENT},
        {"a table past the drawing's pages", onePage, onePage, {1}, QUILLARY_STAMPS_FAILED},
        {"a table of another length", onePage, onePage, {0, 0}, QUILLARY_STAMPS_FAILED},
        {"garbage drawing", onePage, "not a PDF", {0}, QUILLARY_STAMPS_FAILED},
        {"garbage source", "not a PDF", onePage, {0}, QUILLARY_STAMPS_DAMAGED_DOCUMENT},
    };
    // Each case below changes one of these inputs, so this success ties a refusal to that change.
    ASSERT_TRUE(drawStamps(onePage, onePage, {0}).result) << "the unchanged inputs do work";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn outcome = drawStamps(c.document, c.drawing, c.table);
        EXPECT_FALSE(outcome.result);
        // Drawn starts with the reason for success, so a call that refused without setting a
        // reason would fail here.
        EXPECT_EQ(outcome.reason, c.reason);
    }
    // A page without resources or content gets both.
    Drawn bare = drawStamps(rewritePDF(onePage,
                                       [](QPDF& pdf) {
                                           pageObject(pdf, 0).removeKey("/Resources");
                                           pageObject(pdf, 0).removeKey("/Contents");
                                       }),
                            onePage, {0});
    ASSERT_TRUE(bare.result);
    ParsedPDF result(*bare.result);
    QPDFObjectHandle page = result.pages()[0];
    // No name is taken on this page, so the form gets the plain one without underscores.
    EXPECT_TRUE(
        page.getKey("/Resources").getKey("/XObject").getKey("/QuillaryWatermark0").isStream());
    // Just the opening and closing streams, with no content between them.
    EXPECT_EQ(page.getKey("/Contents").getArrayNItems(), 2);

    size_t length = 99;
    quillary_stamps_reason reason = QUILLARY_STAMPS_DONE;
    const auto* bytes = reinterpret_cast<const uint8_t*>(onePage.data());
    // Called directly because drawStamps takes pointer and count from the same vector, and so
    // cannot pass a null table that claims one entry.
    EXPECT_EQ(quillary_draw_shared_stamps(bytes, onePage.size(), bytes, onePage.size(), nullptr, 1,
                                          &length, &reason),
              nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(reason, QUILLARY_STAMPS_FAILED);
}

} // namespace
} // namespace quillary::test

/*
 * Runs the stamping routines on small PDFs built in memory and inspects the files they return. A
 * source document and a drawing go in as byte strings; the output is parsed again, and its
 * annotations, appearance forms and page content are compared with the inputs. Two ways of pairing
 * are covered: one drawing page for each document page, and a table that lets several pages share
 * one drawing page. The helpers in the middle damage a sound file in a chosen way, so that failure
 * tests can check which reason is reported. A returned block belongs to the caller and is released
 * with free; on failure the routines return null and set the length to zero.
 */
#include "pdfstamp/StampOverlay.h"
#include "pdfstamp/StampOverlayDocument.h"
#include "tests/core/PDFTestDocuments.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <set>
#include <stop_token>
#include <vector>

namespace quillary::test {
namespace {

// Takes the last array entry because stamps are appended after the annotations already there. The
// checks are EXPECT rather than ASSERT because a fatal assertion needs a function that returns
// void; after a failed check the function still goes on to read the array.
QPDFObjectHandle lastAnnotation(QPDFObjectHandle page) {
    QPDFObjectHandle annotations = page.getKey("/Annots");
    EXPECT_TRUE(annotations.isArray());
    EXPECT_GT(annotations.getArrayNItems(), 0);
    return annotations.getArrayItem(annotations.getArrayNItems() - 1);
}

// Returns a set so that one comparison catches both a missing entry and an unexpected extra one.
std::set<std::string> keys(QPDFObjectHandle dictionary) {
    std::set<std::string> names;
    for (const std::string& key : dictionary.getKeys())
        names.insert(key);
    return names;
}

TEST(StampOverlay, AddsOneStampAnnotationWhoseAppearanceIsTheStampPage) {
    // The crop box has a non-zero origin; the stamp page is as large as the crop box.
    const std::string source = rewritePDF(cairoPDF({{300, 400}}), [](QPDF& pdf) {
        // The box runs from (10, 20) to (210, 320), so it is 200 wide and 300 high, the size given
        // to the stamp page below. The non-zero origin tells a rectangle copied from the box apart
        // from one rebuilt from width and height alone.
        QPDFPageDocumentHelper(pdf).getAllPages()[0].getObjectHandle().replaceKey(
            "/CropBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(10, 20, 210, 320)));
    });
    // A rotation on the stamp page must not turn into a /Matrix of the appearance: the stamp
    // page is already laid out for the page as displayed.
    const std::string stamps = rewritePDF(cairoPDF({{200, 300}}), [](QPDF& pdf) {
        QPDFPageDocumentHelper(pdf).getAllPages()[0].getObjectHandle().replaceKey(
            "/Rotate", QPDFObjectHandle::newInteger(90));
    });

    std::optional<std::string> result = addStamps(source, stamps, "Hello");
    // ASSERT stops the test here, since dereferencing an empty optional further down would be
    // undefined.
    ASSERT_TRUE(result);

    ParsedPDF before(source);
    ParsedPDF stampDocument(stamps);
    ParsedPDF after(*result);
    ASSERT_EQ(after.pages().size(), 1u);
    QPDFObjectHandle page = after.pages()[0];
    // The count is asserted before the entry is fetched, which also shows that the routine adds
    // one annotation and not several.
    ASSERT_EQ(page.getKey("/Annots").getArrayNItems(), 1);
    QPDFObjectHandle annotation = lastAnnotation(page);

    // The annotation has to be an object of its own; later tests tell stamps apart by their object
    // numbers.
    ASSERT_TRUE(annotation.isIndirect());
    // The exact key set is part of the expectation, so adding an entry to the annotation means
    // updating this list.
    EXPECT_EQ(keys(annotation), (std::set<std::string>{"/Type", "/Subtype", "/F", "/T", "/Contents",
                                                       "/Rect", "/P", "/AP"}));
    EXPECT_EQ(annotation.getKey("/Type").getName(), "/Annot");
    EXPECT_EQ(annotation.getKey("/Subtype").getName(), "/Stamp");
    EXPECT_EQ(annotation.getKey("/F").getIntValue(), 68);
    EXPECT_EQ(annotation.getKey("/T").getStringValue(), "Quillary");
    EXPECT_EQ(annotation.getKey("/Contents").getStringValue(), "Hello");
    // The rectangle stays in page coordinates, while the form's /BBox checked below starts at
    // zero. A viewer fits the box onto the rectangle: both are 200 by 300, so the drawing keeps
    // its scale and only moves by (10, 20).
    EXPECT_EQ(numbers(annotation.getKey("/Rect")), (std::vector<double>{10, 20, 210, 320}));
    // /P must refer back to the page that holds the annotation; comparing object and generation
    // numbers tests identity, not equal content.
    EXPECT_EQ(annotation.getKey("/P").getObjGen(), page.getObjGen());

    QPDFObjectHandle appearance = annotation.getKey("/AP");
    ASSERT_TRUE(appearance.isDictionary());
    EXPECT_EQ(keys(appearance), std::set<std::string>{"/N"});
    QPDFObjectHandle form = appearance.getKey("/N");
    ASSERT_TRUE(form.isStream());
    EXPECT_EQ(form.getDict().getKey("/Subtype").getName(), "/Form");
    // A /Matrix would turn the drawing a second time, even though the stamp page carries /Rotate
    // 90 here.
    EXPECT_FALSE(form.getDict().hasKey("/Matrix"));
    EXPECT_EQ(numbers(form.getDict().getKey("/BBox")), (std::vector<double>{0, 0, 200, 300}));
    EXPECT_TRUE(form.getDict().getKey("/Resources").isDictionary());
    // Builds the string from pointer and size because stream data may contain zero bytes.
    auto text = [](std::shared_ptr<Buffer> data) {
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    };
    // getStreamData returns decoded data, so the comparison holds even if the stream was
    // compressed differently when it was written.
    EXPECT_EQ(text(form.getStreamData()),
              text(stampDocument.pages()[0].getKey("/Contents").getStreamData()));

    // The page itself is untouched: same content stream, same resources.
    QPDFObjectHandle original = before.pages()[0];
    EXPECT_EQ(text(page.getKey("/Contents").getStreamData()),
              text(original.getKey("/Contents").getStreamData()));
    // unparseResolved follows a reference only at the top level. References nested inside the
    // resources are compared as object numbers, so this also notices if those change.
    EXPECT_EQ(page.getKey("/Resources").unparseResolved(),
              original.getKey("/Resources").unparseResolved());
}

// Each case edits a 300 by 400 page, stamps it and reads back the annotation's rectangle. The
// function passed as edit decides where a crop box comes from, if there is one.
TEST(StampOverlay, RectIsTheEffectiveCropBox) {
    struct Case {
        const char* name;
        std::function<void(QPDF&)> edit;
        std::vector<double> rect;
    };
    const std::vector<Case> cases{
        {"media box when there is no crop box", [](QPDF&) {}, {0, 0, 300, 400}},
        {"crop box inherited from the page tree",
         [](QPDF& pdf) {
             // The box is set on the root of the page tree and not on the page, so the routine
             // finds it only if it honours inheritance.
             pdf.getRoot().getKey("/Pages").replaceKey(
                 "/CropBox",
                 QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(5, 5, 105, 205)));
         },
         {5, 5, 105, 205}},
    };
    for (const Case& c : cases) {
        // The stamp page's size is derived from the expected rectangle, so drawing and page agree:
        // {5, 5, 105, 205} gives 105 - 5 = 100 wide and 205 - 5 = 200 high.
        std::optional<std::string> result =
            addStamps(rewritePDF(cairoPDF({{300, 400}}), c.edit),
                      cairoPDF({{c.rect[2] - c.rect[0], c.rect[3] - c.rect[1]}}), "x");
        ASSERT_TRUE(result) << c.name;
        ParsedPDF after(*result);
        EXPECT_EQ(numbers(lastAnnotation(after.pages()[0]).getKey("/Rect")), c.rect) << c.name;
    }
}

TEST(StampOverlay, KeepsEarlierAnnotationsAndNeverChangesASharedArray) {
    // Two pages share one indirect /Annots array with two note annotations.
    const std::string source = rewritePDF(cairoPDF({{300, 400}, {300, 400}}), [](QPDF& pdf) {
        // Each note is made an indirect object, so the shared array holds references to two
        // separate annotations.
        auto note = [&pdf](const char* text) {
            return pdf.makeIndirectObject(QPDFObjectHandle::newDictionary({
                {"/Type", QPDFObjectHandle::newName("/Annot")},
                {"/Subtype", QPDFObjectHandle::newName("/Text")},
                {"/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 9, 9))},
                {"/Contents", QPDFObjectHandle::newString(text)},
            }));
        };
        // Appending to this array in place would put the stamps of both pages on both pages: four
        // entries on each after one run, instead of the expected three.
        QPDFObjectHandle shared =
            pdf.makeIndirectObject(QPDFObjectHandle::newArray({note("first"), note("second")}));
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
            page.getObjectHandle().replaceKey("/Annots", shared);
    });
    const std::string stamps = cairoPDF({{300, 400}, {300, 400}});

    std::optional<std::string> once = addStamps(source, stamps, "a");
    ASSERT_TRUE(once);
    // The second run starts from the first run's output, so it meets pages that already carry a
    // stamp and must add after it instead of replacing it.
    std::optional<std::string> twice = addStamps(*once, stamps, "b");
    ASSERT_TRUE(twice);

    // The same checks run on both results. The page count stays at two, while stampTexts lists the
    // stamps expected on each page in the order they were added.
    for (const auto& [bytes, stampTexts] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{*once, {"a"}},
                                                                       {*twice, {"a", "b"}}}) {
        ParsedPDF result(bytes);
        std::set<QPDFObjGen> stampObjects;
        for (QPDFObjectHandle page : result.pages()) {
            QPDFObjectHandle annotations = page.getKey("/Annots");
            ASSERT_TRUE(annotations.isArray());
            // A direct array belongs to one page alone, which shows that the sharing was undone
            // rather than the shared object edited.
            EXPECT_FALSE(annotations.isIndirect());
            // The two notes come first: 2 + 1 = 3 entries after one run and 2 + 2 = 4 after two.
            ASSERT_EQ(static_cast<size_t>(annotations.getArrayNItems()), 2 + stampTexts.size());
            EXPECT_EQ(annotations.getArrayItem(0).getKey("/Contents").getStringValue(), "first");
            EXPECT_EQ(annotations.getArrayItem(1).getKey("/Contents").getStringValue(), "second");
            for (size_t i = 0; i < stampTexts.size(); ++i) {
                // Stamps start at index 2, behind the notes, so "b" is expected at index 3 in the
                // second file.
                QPDFObjectHandle stamp = annotations.getArrayItem(static_cast<int>(2 + i));
                EXPECT_EQ(stamp.getKey("/Subtype").getName(), "/Stamp");
                EXPECT_EQ(stamp.getKey("/Contents").getStringValue(), stampTexts[i]);
                EXPECT_EQ(stamp.getKey("/P").getObjGen(), page.getObjGen());
                stampObjects.insert(stamp.getObjGen());
            }
        }
        // Every page has stamps of its own.
        EXPECT_EQ(stampObjects.size(), 2 * stampTexts.size());
    }
}

// Checks both the bytes stored in the file and the text a reader gets back from them.
TEST(StampOverlay, ContentsIsATextStringOfExactlyTheGivenBytes) {
    struct Case {
        std::string text;
        std::string stored;
    };
    // Text that fits PDFDocEncoding is stored with one byte per character; other text becomes
    // UTF-16BE behind the mark FE FF. The emoji in the last case is U+1F600, beyond 16 bits, so it
    // takes the surrogate pair D83D DE00: two bytes of mark, two for "A" and four for the pair
    // make 8. That length must be given explicitly, because the literal contains zero bytes and
    // would otherwise end at the first one.
    const std::vector<Case> cases{
        {"", ""},
        {"Draft copy", "Draft copy"},
        {"caf\xC3\xA9", "caf\xE9"},                           // fits PDFDocEncoding
        {"仅供", std::string("\xFE\xFF\x4E\xC5\x4F\x9B", 6)}, // UTF-16BE with a BOM
        {"A\xF0\x9F\x98\x80", std::string("\xFE\xFF\x00\x41\xD8\x3D\xDE\x00", 8)},
    };
    const std::string source = cairoPDF({{300, 400}});
    const std::string stamps = cairoPDF({{300, 400}});
    for (const Case& c : cases) {
        std::optional<std::string> result = addStamps(source, stamps, c.text);
        ASSERT_TRUE(result) << c.text;
        ParsedPDF after(*result);
        QPDFObjectHandle contents = lastAnnotation(after.pages()[0]).getKey("/Contents");
        // getStringValue gives the raw stored bytes, which pins the choice of encoding;
        // getUTF8Value on the next line decodes them and must return the input unchanged.
        EXPECT_EQ(contents.getStringValue(), c.stored) << c.text;
        EXPECT_EQ(contents.getUTF8Value(), c.text);
    }

    // The text need not end with a zero byte: only textLength bytes are read.
    const char text[] = {'a', 'b', 'c', 'd'};
    size_t length = 0;
    // The array holds four characters and no terminator, but the length passed is 3. Reading one
    // byte too many would turn the expected "abc" into "abcd".
    uint8_t* block =
        quillary_add_stamps(reinterpret_cast<const uint8_t*>(source.data()), source.size(),
                            reinterpret_cast<const uint8_t*>(stamps.data()), stamps.size(),
                            reinterpret_cast<const uint8_t*>(text), 3, &length);
    ASSERT_NE(block, nullptr);
    ParsedPDF after(std::string(reinterpret_cast<const char*>(block), length));
    // The string above has already copied the bytes, so the block can be released before the
    // annotation is inspected.
    std::free(block);
    EXPECT_EQ(lastAnnotation(after.pages()[0]).getKey("/Contents").getStringValue(), "abc");
}

// A readable PDF whose cross-reference offset is wrong: qpdf reads it only by rebuilding the
// table, which it reports as a warning.
std::string needingRepair(std::string pdf) {
    // Searches from the end, because the last startxref is the one a reader uses.
    size_t at = pdf.rfind("startxref");
    size_t digits = pdf.find_first_of("0123456789", at);
    size_t end = pdf.find_first_not_of("0123456789", digits);
    // The number may become shorter without harm to other offsets, because it stands behind the
    // objects and the table.
    return pdf.replace(digits, end - digits, "17");
}

// The file with its first page typed as a page tree node, which qpdf mends (with a warning)
// when it walks the pages.
std::string pageTreeNeedingRepair(const std::string& original) {
    return rewritePDF(original, [](QPDF& document) {
        QPDFPageDocumentHelper(document).getAllPages().at(0).getObjectHandle().replaceKey(
            "/Type", QPDFObjectHandle::newName("/Pages"));
    });
}

// The same file with the /Length of its first stream one byte short, which qpdf notices and
// works round (with a warning) only when it reads the stream data, that is while writing.
std::string wrongStreamLength(const std::string& original) {
    // Written by qpdf, so that the lengths are plain numbers rather than references.
    std::string pdf = rewritePDF(original, [](QPDF&) {});
    // The trailing space keeps longer names such as /Length1 from matching.
    size_t at = pdf.find("/Length ");
    // The search text is eight characters long, so the number starts at at + 8. A stream entry of
    // 120 is rewritten as 119.
    size_t digits = at + 8;
    size_t end = pdf.find_first_not_of("0123456789", digits);
    long length = std::stol(pdf.substr(digits, end - digits));
    return pdf.replace(digits, end - digits, std::to_string(length - 1));
}

// quillary_add_shared_stamps on byte strings, with its outcome.
struct SharedStamps {
    // Empty when the routine returned null.
    std::optional<std::string> result;
    quillary_stamps_reason reason = QUILLARY_STAMPS_DONE;
};

// The table pointer is separate from the vector that supplies the entry count, so a test can pass
// a null table together with a non-zero count.
SharedStamps addSharedStamps(const std::string& document, const std::string& drawing,
                             const std::vector<size_t>& stampPages, const size_t* table) {
    SharedStamps outcome;
    // Starts at a value other than zero, so that the zero expected on failure must have been
    // written by the routine.
    size_t length = 12345;
    uint8_t* block = quillary_add_shared_stamps(
        reinterpret_cast<const uint8_t*>(document.data()), document.size(),
        reinterpret_cast<const uint8_t*>(drawing.data()), drawing.size(), table, stampPages.size(),
        reinterpret_cast<const uint8_t*>("x"), 1, &length, &outcome.reason);
    if (block == nullptr) {
        EXPECT_EQ(length, 0u);
        return outcome;
    }
    // The bytes are copied before the block is freed, so the outcome owns its data.
    outcome.result.emplace(reinterpret_cast<const char*>(block), length);
    std::free(block);
    return outcome;
}

SharedStamps addSharedStamps(const std::string& document, const std::string& drawing,
                             const std::vector<size_t>& stampPages) {
    return addSharedStamps(document, drawing, stampPages, stampPages.data());
}

TEST(StampOverlay, SharedStampsGiveEachPageItsOwnAnnotationAndEachDrawingPageOneForm) {
    // Pages 0, 1 and 3 show drawing page 0 (page 1 through a crop box of the same size but
    // another origin), page 2 shows drawing page 2; drawing page 1 is used by none.
    const std::string source =
        rewritePDF(cairoPDF({{300, 400}, {500, 600}, {200, 100}, {300, 400}}), [](QPDF& pdf) {
            // This box measures 350 - 50 = 300 by 460 - 60 = 400, so drawing page 0 fits it as
            // well as the uncropped pages. Only the annotation's rectangle should differ.
            QPDFPageDocumentHelper(pdf).getAllPages()[1].getObjectHandle().replaceKey(
                "/CropBox",
                QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(50, 60, 350, 460)));
        });
    const std::string drawing = cairoPDF({{300, 400}, {10, 10}, {200, 100}});
    // The index is the document page and the value is the drawing page it shows. Drawing page 1
    // measures 10 by 10 and matches no document page; being unused, it must not make the call
    // fail.
    const std::vector<size_t> table{0, 0, 2, 0};

    SharedStamps outcome = addSharedStamps(source, drawing, table);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.reason, QUILLARY_STAMPS_DONE);

    ParsedPDF after(*outcome.result);
    ParsedPDF stampDocument(drawing);
    auto text = [](std::shared_ptr<Buffer> data) {
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    };
    const std::vector<std::vector<double>> rects{
        {0, 0, 300, 400}, {50, 60, 350, 460}, {0, 0, 200, 100}, {0, 0, 300, 400}};
    std::vector<QPDFObjectHandle> pages = after.pages();
    ASSERT_EQ(pages.size(), 4u);
    // Annotations go into a set because they must be distinct. Forms go into a vector because
    // their position tells which page shows which form.
    std::set<QPDFObjGen> annotations;
    std::vector<QPDFObjGen> forms;
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        ASSERT_EQ(pages[i].getKey("/Annots").getArrayNItems(), 1);
        QPDFObjectHandle annotation = lastAnnotation(pages[i]);
        annotations.insert(annotation.getObjGen());
        EXPECT_EQ(annotation.getKey("/P").getObjGen(), pages[i].getObjGen());
        EXPECT_EQ(numbers(annotation.getKey("/Rect")), rects[i]);
        QPDFObjectHandle form = annotation.getKey("/AP").getKey("/N");
        ASSERT_TRUE(form.isStream());
        forms.push_back(form.getObjGen());
        // Follows the table to the drawing page this document page should show, so a mix-up
        // between page number and table entry gives the wrong content.
        QPDFObjectHandle shown = stampDocument.pages()[table[i]];
        EXPECT_EQ(text(form.getStreamData()), text(shown.getKey("/Contents").getStreamData()));
        EXPECT_EQ(numbers(form.getDict().getKey("/BBox")), numbers(shown.getKey("/MediaBox")));
    }
    EXPECT_EQ(annotations.size(), 4u) << "every page has an annotation of its own";
    // Equal object numbers mean that the drawing is stored once and referred to by pages 0, 1 and
    // 3.
    EXPECT_EQ(forms[1], forms[0]);
    EXPECT_EQ(forms[3], forms[0]);
    EXPECT_NE(forms[2], forms[0]);
}

// A table fits when it has one entry for each document page and each entry names an existing
// drawing page.
TEST(StampOverlay, SharedStampsRefuseATableThatDoesNotFit) {
    const std::string twoPages = cairoPDF({{300, 400}, {300, 400}});
    const std::string drawing = cairoPDF({{300, 400}});
    struct Case {
        const char* name;
        std::vector<size_t> table;
        bool nullTable;
    };
    // With two document pages and one drawing page, {0, 0} is the only table that fits. The entry
    // made from -1 is the largest size_t, which would wrap round to zero if a bounds check added
    // one to it.
    const std::vector<Case> cases{
        {"no table", {0, 0}, true},
        {"one entry fewer than pages", {0}, false},
        {"one entry more than pages", {0, 0, 0}, false},
        {"an entry past the drawing's last page", {0, 1}, false},
        {"an entry far past it", {static_cast<size_t>(-1), 0}, false},
    };
    // Shows first that the same files are accepted with a fitting table, so the failures below
    // come from the table alone.
    ASSERT_TRUE(addSharedStamps(twoPages, drawing, {0, 0}).result);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedStamps outcome =
            addSharedStamps(twoPages, drawing, c.table, c.nullTable ? nullptr : c.table.data());
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.reason, QUILLARY_STAMPS_FAILED);
    }
    // A damaged source is still reported as such.
    SharedStamps damaged = addSharedStamps(wrongStreamLength(twoPages), drawing, {0, 0});
    EXPECT_FALSE(damaged.result);
    EXPECT_EQ(damaged.reason, QUILLARY_STAMPS_DAMAGED_DOCUMENT);
}

// The caller opens the document, and warnings from that reading are already on the QPDF object
// when the routine gets it. The test pins down which of them count as damage.
TEST(StampOverlay, SharedStampsOnTheCallersDocumentCountWhatTheCallerRead) {
    const std::string twoPages = cairoPDF({{300, 400}, {300, 400}});
    const std::string drawing = cairoPDF({{300, 400}});
    const std::vector<size_t> table{0, 0};
    // The caller's own name for the file, not the one the routine gives a file it reads.
    auto stampOpened = [&](const std::string& bytes, quillary_stamps_reason& reason) {
        // Each call gets a fresh object, so neither warnings nor added annotations carry over from
        // one input to the next.
        QPDF source;
        // This only keeps warnings from being printed; qpdf still records them on the object.
        source.setSuppressWarnings(true);
        // qpdf reads from this memory without copying it, so bytes must outlive source. A
        // temporary passed as the argument lives until the whole call has ended, which is long
        // enough.
        source.processMemoryFile("the caller's file", bytes.data(), bytes.size());
        size_t length = 12345;
        uint8_t* block = quillary_add_shared_stamps_to_document(
            source, reinterpret_cast<const uint8_t*>(drawing.data()), drawing.size(), table.data(),
            table.size(), reinterpret_cast<const uint8_t*>("x"), 1, &length, &reason);
        std::optional<std::string> result;
        if (block == nullptr) {
            EXPECT_EQ(length, 0u);
        } else {
            result.emplace(reinterpret_cast<const char*>(block), length);
            std::free(block);
        }
        return result;
    };

    // Starts as a failure, so the DONE expected below must come from the routine.
    quillary_stamps_reason reason = QUILLARY_STAMPS_FAILED;
    std::optional<std::string> result = stampOpened(twoPages, reason);
    ASSERT_TRUE(result);
    EXPECT_EQ(reason, QUILLARY_STAMPS_DONE);
    ParsedPDF after(*result);
    ASSERT_EQ(after.pages().size(), 2u);
    QPDFObjectHandle first = lastAnnotation(after.pages()[0]);
    QPDFObjectHandle second = lastAnnotation(after.pages()[1]);
    // Each page has its own annotation, while the form checked further down is shared because both
    // table entries are 0.
    EXPECT_NE(first.getObjGen(), second.getObjGen());
    EXPECT_EQ(first.getKey("/P").getObjGen(), after.pages()[0].getObjGen());
    EXPECT_EQ(first.getKey("/AP").getKey("/N").getObjGen(),
              second.getKey("/AP").getKey("/N").getObjGen());

    // The caller's read rebuilt the cross-reference table: the objects were read as they
    // stand, so the file is stamped like a sound one.
    result = stampOpened(needingRepair(twoPages), reason);
    ASSERT_TRUE(result);
    EXPECT_EQ(reason, QUILLARY_STAMPS_DONE);
    EXPECT_EQ(ParsedPDF(*result).pages().size(), 2u);
    // The caller's read mended the page tree: the warning it left counts as damage, as it
    // would had the routine read the file itself.
    result = stampOpened(pageTreeNeedingRepair(twoPages), reason);
    EXPECT_FALSE(result);
    EXPECT_EQ(reason, QUILLARY_STAMPS_DAMAGED_DOCUMENT);
    // Damage found only while writing, under the caller's name for the file.
    result = stampOpened(wrongStreamLength(twoPages), reason);
    EXPECT_FALSE(result);
    EXPECT_EQ(reason, QUILLARY_STAMPS_DAMAGED_DOCUMENT);
}

// A stop asked for before or while the routine works ends it without a file.
TEST(StampOverlay, SharedStampsOnTheCallersDocumentStopWhenAsked) {
    // Twenty pages share the single drawing page through a table of zeros, so the input would fit
    // if no stop were requested.
    const std::string pages = cairoPDF(std::vector<PageSize>(20, {300, 400}));
    const std::string drawing = cairoPDF({{300, 400}});
    const std::vector<size_t> table(20, 0);
    QPDF source;
    source.setSuppressWarnings(true);
    source.processMemoryFile("source", pages.data(), pages.size());
    std::stop_source stop;
    // Requested before the call, so the outcome does not depend on timing.
    stop.request_stop();
    // Length and reason both start at values that differ from the expected ones, so the routine
    // has to write them even when it gives up early.
    size_t length = 1;
    quillary_stamps_reason reason = QUILLARY_STAMPS_DONE;
    uint8_t* block = quillary_add_shared_stamps_to_document(
        source, reinterpret_cast<const uint8_t*>(drawing.data()), drawing.size(), table.data(),
        table.size(), reinterpret_cast<const uint8_t*>("x"), 1, &length, &reason, stop.get_token());
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(reason, QUILLARY_STAMPS_CANCELLED);
}

// A defect in the source is reported as a damaged document; a page count that does not match, or
// an unreadable stamp document, is the general failure.
TEST(StampOverlay, FailsWithNullAndLengthZero) {
    const std::string onePage = cairoPDF({{300, 400}});
    const std::string twoPages = cairoPDF({{300, 400}, {300, 400}});
    struct Case {
        const char* name;
        std::string document;
        std::string drawing;
        quillary_stamps_reason reason;
    };
    const std::vector<Case> cases{
        {"stamp document with one page fewer", twoPages, onePage, QUILLARY_STAMPS_FAILED},
        {"stamp document with one page more", onePage, twoPages, QUILLARY_STAMPS_FAILED},
        {"source without pages",
         rewritePDF(onePage,
                    [](QPDF& pdf) {
                        // Removing the only page leaves a readable file with an empty page tree.
                        QPDFPageDocumentHelper(pdf).removePage(
                            QPDFPageDocumentHelper(pdf).getAllPages()[0]);
                    }),
         onePage, QUILLARY_STAMPS_DAMAGED_DOCUMENT},
        {"/Annots is a dictionary",
         rewritePDF(onePage,
                    [](QPDF& pdf) {
                        // The page itself stays readable, but there is no array to which a stamp
                        // could be appended.
                        QPDFPageDocumentHelper(pdf).getAllPages()[0].getObjectHandle().replaceKey(
                            "/Annots", QPDFObjectHandle::newDictionary());
                    }),
         onePage, QUILLARY_STAMPS_DAMAGED_DOCUMENT},
        {"source whose page tree qpdf mends", pageTreeNeedingRepair(onePage), onePage,
         QUILLARY_STAMPS_DAMAGED_DOCUMENT},
        {"source stream whose /Length is wrong", wrongStreamLength(onePage), onePage,
         QUILLARY_STAMPS_DAMAGED_DOCUMENT},
        {"garbage source", "%PDF-1.7 this is not a PDF at all", onePage,
         QUILLARY_STAMPS_DAMAGED_DOCUMENT},
        {"empty source", "", onePage, QUILLARY_STAMPS_DAMAGED_DOCUMENT},
        {"garbage stamp document", onePage, "\x89PNG\r\n\x1a\n", QUILLARY_STAMPS_FAILED},
    };
    ASSERT_TRUE(addStamps(onePage, onePage, "ok")); // the unchanged inputs do work
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs through addStamps and then through the function that also reports a
        // reason, so both must refuse the same input.
        EXPECT_FALSE(addStamps(c.document, c.drawing, "text"));
        // The length and the reason start at values that no case expects, so leftovers cannot pass
        // for results.
        size_t length = 99;
        quillary_stamps_reason reason = QUILLARY_STAMPS_DONE;
        EXPECT_EQ(quillary_add_stamps_with_reason(
                      reinterpret_cast<const uint8_t*>(c.document.data()), c.document.size(),
                      reinterpret_cast<const uint8_t*>(c.drawing.data()), c.drawing.size(),
                      reinterpret_cast<const uint8_t*>("text"), 4, &length, &reason),
                  nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(reason, c.reason);
    }

    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(onePage.data());
    size_t length = 99;
    // A null source pointer must be refused even though its stated size is 10, and the length must
    // still be cleared.
    EXPECT_EQ(quillary_add_stamps(nullptr, 10, bytes, onePage.size(), nullptr, 0, &length),
              nullptr);
    EXPECT_EQ(length, 0u);
    // Both documents are ones that stamped successfully above; without a place to store the length
    // the call must return null, since the caller could not know how large a block is.
    EXPECT_EQ(
        quillary_add_stamps(bytes, onePage.size(), bytes, onePage.size(), nullptr, 0, nullptr),
        nullptr);
}

} // namespace
} // namespace quillary::test

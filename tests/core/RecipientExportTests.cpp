// Exports with recipients and fields in the text: one copy per recipient, each with its own
// name painted and in its file name.

#include "core/engine/WatermarkEngine.h"
#include "core/model/Recipients.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/core/PDFTestDocuments.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace quillary {
namespace {

using test::TemporaryDirectory;

// Writes a real PDF with upright pages of 595 × 842 points and inspects it, so the page count in
// the record comes from the file. `pages` must not be negative, because it is cast to an unsigned
// size.
SourceDocument pdfSource(const std::filesystem::path& file, int pages) {
    test::writeFile(file, test::cairoPDF(std::vector<test::PageSize>(
                              static_cast<std::size_t>(pages), {595, 842})));
    return WatermarkEngine::inspect(file);
}

// The /Contents of every stamp in the PDF at `file`, page by page.
std::vector<std::string> stampTexts(const std::filesystem::path& file) {
    test::ParsedPDF pdf(test::readFile(file));
    std::vector<std::string> texts;
    for (QPDFObjectHandle& page : pdf.pages()) {
        QPDFObjectHandle annotations = page.getKey("/Annots");
        // The stamp is read as the last annotation of the page. The index is the count minus one,
        // so the helper needs at least one annotation on each page it is given.
        texts.push_back(annotations.getArrayItem(annotations.getArrayNItems() - 1)
                            .getKey("/Contents")
                            .getUTF8Value());
    }
    return texts;
}

// Holds the arguments that the tests vary and passes them to one call of `exportBatch`. The state
// outlives a run: progress values pile up over several runs, and a stop once requested also holds
// for later ones.
struct RecipientBatch {
    WatermarkSettings settings;
    std::vector<double> progress;
    std::stop_source stop;
    // Annotation mode keeps the text readable in the file, which `stampTexts` needs; `drawnForms`
    // expects page mode instead.
    PDFWatermarkMode pdfWatermark = PDFWatermarkMode::annotation;
    unsigned jobs = 0; // one per processor

    // The default text uses a recipient field, a file field and page fields, so a wrong recipient,
    // source or page shows up in the stamp.
    RecipientBatch() { settings.text = "{name} · {file} · {page}/{pages}"; }

    BatchExportResult run(const std::vector<SourceDocument>& sources,
                          const std::filesystem::path& folder,
                          const std::vector<std::string>& recipients,
                          const std::function<void(double)>& also = {}) {
        return WatermarkEngine::exportBatch(
            sources, folder, settings, ImageFormat::original, {}, PDFCompressionMode::standard,
            [&](double value) {
                progress.push_back(value);
                // Calling an empty `std::function` throws, and most runs pass no extra callback.
                if (also)
                    also(value);
            },
            stop.get_token(), BatchConcurrency{jobs, 0}, pdfWatermark, recipients);
    }
};

TEST(RecipientExport, WritesOneCopyPerRecipientOfEverySourceInOrder) {
    TemporaryDirectory sources, out;
    SourceDocument contract = pdfSource(sources / "contract.pdf", 2);
    SourceDocument photo = test::saved(test::photoLike(40, 30), sources / "photo.png");
    RecipientBatch batch;
    BatchExportResult result =
        batch.run({contract, photo}, out.path(), {"Alice Martin", "bob@example.org", "李雷"});
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
    // The files come source by source, with the recipients in the given order inside each source,
    // although the default number of jobs lets copies run side by side. Each copy keeps its
    // source's extension.
    EXPECT_EQ(result.files, (std::vector<std::filesystem::path>{
                                out / "contract_watermarked_Alice Martin.pdf",
                                out / "contract_watermarked_bob@example.org.pdf",
                                out / "contract_watermarked_李雷.pdf",
                                out / "photo_watermarked_Alice Martin.png",
                                out / "photo_watermarked_bob@example.org.png",
                                out / "photo_watermarked_李雷.png",
                            }));
    EXPECT_EQ(result.recipients,
              (std::vector<std::string>{"Alice Martin", "bob@example.org", "李雷", "Alice Martin",
                                        "bob@example.org", "李雷"}));
    // `{file}` is filled with the name without its extension, and `{page}` counts from one.
    EXPECT_EQ(stampTexts(result.files[0]),
              (std::vector<std::string>{"Alice Martin · contract · 1/2",
                                        "Alice Martin · contract · 2/2"}));
    // Index 2 is the third recipient's contract, which takes a name outside ASCII through both the
    // file name and the PDF string.
    EXPECT_EQ(stampTexts(result.files[2]),
              (std::vector<std::string>{"李雷 · contract · 1/2", "李雷 · contract · 2/2"}));
    // Progress counts copies: six of them, the last report exactly 1.
    ASSERT_FALSE(batch.progress.empty());
    EXPECT_TRUE(std::is_sorted(batch.progress.begin(), batch.progress.end()));
    EXPECT_EQ(batch.progress.back(), 1.0);
    // The comparison is exact, so one finished copy out of six has to be reported as precisely 1.0
    // / 6.
    EXPECT_NE(std::find(batch.progress.begin(), batch.progress.end(), 1.0 / 6),
              batch.progress.end());
}

// What a form draws: its content and, in turn, that of the forms it draws.
std::string drawing(QPDFObjectHandle form) {
    // Undoes the stream's filters, so that two drawings can be compared by their content and not
    // by their compressed bytes.
    std::shared_ptr<Buffer> data = form.getStreamData(qpdf_dl_all);
    std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    QPDFObjectHandle xobjects = form.getDict().getKey("/Resources").getKey("/XObject");
    // The recursion stops at a form without an XObject dictionary, so the helper counts on forms
    // that do not draw each other in a circle. The names go into the text as well, which makes two
    // drawings differ if their resources are named differently.
    if (xobjects.isDictionary())
        for (const std::string& name : xobjects.getKeys())
            text += "\n" + name + ": " + drawing(xobjects.getKey(name));
    return text;
}

// The watermark forms a page of the PDF at `file` draws in its content (page mode), page by
// page, each with the forms it draws.
std::vector<std::vector<std::string>> drawnForms(const std::filesystem::path& file) {
    test::ParsedPDF pdf(test::readFile(file));
    std::vector<std::vector<std::string>> pages;
    for (QPDFObjectHandle& page : pdf.pages()) {
        EXPECT_TRUE(page.getKey("/Annots").isNull()) << "no annotation in page mode";
        std::vector<std::string> forms;
        QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
        for (const std::string& name : xobjects.getKeys()) {
            // The prefix tells the watermark's forms from other XObjects that the page itself may
            // use.
            if (name.starts_with("/QuillaryWatermark"))
                forms.push_back(drawing(xobjects.getKey(name)));
        }
        // A page without a watermark still adds an empty list, so the index stays the page number
        // and a missing watermark is seen as a count of zero.
        pages.push_back(forms);
    }
    return pages;
}

// Drawing into the page content changes the source's pages, so each recipient's copy must
// start from the untouched file: one watermark per page, the recipient's own.
TEST(RecipientExport, PageModeGivesEveryCopyOnlyItsOwnWatermark) {
    TemporaryDirectory sources, out;
    SourceDocument contract = pdfSource(sources / "contract.pdf", 2);
    RecipientBatch batch;
    // The text leaves out the page fields, so both pages of a copy carry the same words; with
    // `{page}` their drawings could not be equal.
    batch.settings.text = "{name}";
    batch.pdfWatermark = PDFWatermarkMode::page;
    BatchExportResult result = batch.run({contract}, out.path(), {"Alice", "Bob", "Carol"});
    EXPECT_TRUE(result.failures.empty());
    ASSERT_EQ(result.files.size(), 3u);
    std::vector<std::string> firstPages;
    for (const std::filesystem::path& file : result.files) {
        std::vector<std::vector<std::string>> pages = drawnForms(file);
        // The checks on sizes are fatal because `pages[0]`, `pages[1]` and `pages[0][0]` are read
        // right after them.
        ASSERT_EQ(pages.size(), 2u);
        for (const std::vector<std::string>& forms : pages)
            ASSERT_EQ(forms.size(), 1u) << file << ": a watermark of another copy was left in";
        EXPECT_EQ(pages[0], pages[1]) << "pages of one text share their drawing";
        firstPages.push_back(pages[0][0]);
    }
    // The names differ from copy to copy, so equal drawings would mean that one recipient's
    // watermark had reached another's file.
    EXPECT_NE(firstPages[0], firstPages[1]);
    EXPECT_NE(firstPages[1], firstPages[2]);
}

TEST(RecipientExport, PicturesPaintTheirRecipientsText) {
    TemporaryDirectory sources, out;
    SourceDocument photo = test::saved(test::photoLike(200, 120), sources / "photo.png");
    RecipientBatch batch;
    batch.settings.text = "{name}";
    batch.settings.opacity = 1;
    // One narrow letter against eight wide ones gives very different ink, and full opacity makes
    // it plain in the pixels.
    BatchExportResult result = batch.run({photo}, out.path(), {"A", "WWWWWWWW"});
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_NE(test::readFile(result.files[0]), test::readFile(result.files[1]))
        << "two recipients, two different watermarks";
    // The single export of the same copy paints the same picture as the batch, which adds
    // only its invisible mark (a few levels at most).
    WatermarkEngine::exportFile(photo, out / "single.png", batch.settings, ImageFormat::original,
                                {}, PDFCompressionMode::standard, {}, {},
                                PDFWatermarkMode::annotation, CopyContext{"WWWWWWWW", ""});
    const vips::VImage single = test::decoded(test::readFile(out / "single.png"));
    const vips::VImage copy = test::decoded(test::readFile(result.files[1]));
    // Takes the largest absolute difference over the pixels and bands of the two pictures, so one
    // sample that is 4 levels off fails the test.
    EXPECT_LE((single.cast(VIPS_FORMAT_INT) - copy.cast(VIPS_FORMAT_INT)).abs().max(), 3);
}

TEST(RecipientExport, FailuresAndCollisionsAreCountedPerCopy) {
    TemporaryDirectory sources, out;
    SourceDocument contract = pdfSource(sources / "contract.pdf", 1);
    // Occupies the name that Bob's copy would get, while Alice's stays free.
    test::writeFile(out / "contract_watermarked_Bob.pdf", "taken");
    RecipientBatch batch;
    BatchExportResult result = batch.run({contract}, out.path(), {"Alice", "Bob"});
    // The copy whose name is taken gets a " 2" before the extension, and the other copy is not
    // renumbered. The next check makes sure that the existing file was not overwritten.
    EXPECT_EQ(result.files,
              (std::vector<std::filesystem::path>{out / "contract_watermarked_Alice.pdf",
                                                  out / "contract_watermarked_Bob 2.pdf"}));
    EXPECT_EQ(test::readFile(out / "contract_watermarked_Bob.pdf"), "taken");

    // An unreadable source fails once for each of its copies, and the batch goes on.
    std::filesystem::remove(contract.url);
    // The record was made while the file still existed, so the loss is first met during the
    // export.
    result = batch.run({contract}, out.path(), {"Alice", "Bob"});
    EXPECT_TRUE(result.files.empty());
    ASSERT_EQ(result.failures.size(), 2u);
    // A failure message starts with the source's file name, an arrow and the recipient, which
    // tells the copies of one source apart.
    EXPECT_TRUE(result.failures[0].starts_with("contract.pdf → Alice：")) << result.failures[0];
    EXPECT_TRUE(result.failures[1].starts_with("contract.pdf → Bob：")) << result.failures[1];
}

TEST(RecipientExport, CancellingInTheMiddleOfTheRecipientsKeepsTheCopiesWritten) {
    TemporaryDirectory sources, out;
    SourceDocument contract = pdfSource(sources / "contract.pdf", 2);
    RecipientBatch batch;
    // One copy at a time, so that the copies finished when the stop comes are known: with
    // several jobs, the copies of one PDF wait for its parsed document in any order.
    batch.jobs = 1;
    // Four copies of two pages: the first page of the third copy reports 0.5 + 0.125.
    BatchExportResult result =
        batch.run({contract}, out.path(), {"Ann", "Ben", "Cid", "Dee"}, [&](double value) {
            // Both bounds are strict: 0.5 is two finished copies of four and 0.75 is three, so the
            // stop falls inside the third copy. Each page is worth 1 / 4 / 2 = 0.125, which puts
            // the first report in this range at 0.625.
            if (value > 0.5 && value < 0.75)
                batch.stop.request_stop();
        });
    // A stop is reported through its own flag and adds no failure for the copies left undone.
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.files,
              (std::vector<std::filesystem::path>{out / "contract_watermarked_Ann.pdf",
                                                  out / "contract_watermarked_Ben.pdf"}));
    // Counts whatever entries lie in the folder, so a partly written third copy or a leftover
    // working file would fail the test too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()),
                            std::filesystem::directory_iterator()),
              2);
}

TEST(RecipientExport, WithoutRecipientsTheBatchIsAsBefore) {
    TemporaryDirectory sources, out;
    SourceDocument contract = pdfSource(sources / "contract.pdf", 1);
    RecipientBatch batch;
    // Without recipients `{name}` stays as typed, while `{date}` is still filled in.
    batch.settings.text = "For {name} on {date}";
    BatchExportResult result = batch.run({contract}, out.path(), {});
    EXPECT_EQ(result.files, std::vector<std::filesystem::path>{out / "contract_watermarked.pdf"});
    EXPECT_TRUE(result.recipients.empty());
    const std::string text = stampTexts(result.files[0]).at(0);
    // Just the start is compared, because the rest of the date depends on the day of the run; "20"
    // is the beginning of the year.
    EXPECT_TRUE(text.starts_with("For {name} on 20")) << text;
}

TEST(RecipientExport, PaintedSettingsFillInThePageShown) {
    SourceDocument pdf;
    pdf.url = "/documents/report.final.pdf";
    pdf.isPDF = true;
    pdf.pageCount = 12;
    WatermarkSettings settings;
    settings.text = "{name} {file} {date} {page}/{pages}";
    // The page index 4 is painted as 5, since the argument counts from zero. Only the last
    // extension is dropped, so "report.final.pdf" becomes "report.final".
    EXPECT_EQ(WatermarkEngine::paintedSettings(pdf, 4, settings, {"Eve", "2026-12-14"}).text,
              "Eve report.final 2026-12-14 5/12");
    SourceDocument picture;
    picture.url = "/pictures/cat.jpeg";
    // A picture counts as a single page, so its fields read 1/1.
    EXPECT_EQ(WatermarkEngine::paintedSettings(picture, 0, settings, {"Eve", "2026-12-14"}).text,
              "Eve cat 2026-12-14 1/1");
    // Not valid as typed: unchanged.
    settings.text = "  ";
    EXPECT_EQ(WatermarkEngine::paintedSettings(pdf, 0, settings, {"Eve", ""}).text, "  ");
}

struct RecipientLinesCase {
    const char* typed;
    std::vector<std::string> names;
};

class RecipientLines : public testing::TestWithParam<RecipientLinesCase> {};

TEST_P(RecipientLines, TrimsDropsBlanksAndRepeats) {
    EXPECT_EQ(recipientsFromLines(GetParam().typed), GetParam().names);
}

// CR, LF and CRLF each end a line. Names are trimmed before they are compared, so " Alice "
// repeats "Alice"; the first occurrence keeps its place, and letter case makes two names
// different.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecipientLines,
    testing::Values(RecipientLinesCase{"", {}}, RecipientLinesCase{" \n\t\r\n", {}},
                    RecipientLinesCase{"Alice Martin", {"Alice Martin"}},
                    RecipientLinesCase{"  Alice  \r\nBob\rChloé\n", {"Alice", "Bob", "Chloé"}},
                    RecipientLinesCase{"Bob\nAlice\nBob\n Alice ", {"Bob", "Alice"}},
                    RecipientLinesCase{"alice\nAlice", {"alice", "Alice"}}));

TEST(Recipients, NamesGivenOneByOneFollowTheSameRule) {
    // An entry that contains a line break is split as if it had been typed on two lines:
    // "Ben\nCid" yields two recipients.
    EXPECT_EQ(normalisedRecipients({" Ann ", "", "Ben\nCid", "Ann"}),
              (std::vector<std::string>{"Ann", "Ben", "Cid"}));
    // Joining names into lines and reading them back must give the same list.
    EXPECT_EQ(recipientsFromLines(recipientLines({"Ann", "Ben"})),
              (std::vector<std::string>{"Ann", "Ben"}));
}

} // namespace
} // namespace quillary

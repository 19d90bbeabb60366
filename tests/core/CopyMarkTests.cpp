// The invisible marks of recipients' copies: not visible (PSNR), read back after what
// happens to leaked files, and never naming anyone from a file that is not their copy.

#include "core/engine/CopyTracing.h"
#include "core/engine/WatermarkEngine.h"
#include "core/image/Composition.h"
#include "core/image/MarkRegistration.h"
#include "core/ledger/CopyLedger.h"
#include "core/marks/PageMarkDetection.h"
#include "core/marks/PictureMarkDetection.h"
#include "core/pdf/PageRendering.h"
#include "core/platform/CairoHandles.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/core/PDFTestDocuments.h"
#include "tests/support/TemporaryDirectory.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <random>
#include <sqlite3.h>

namespace quillary {
namespace {

using test::TemporaryDirectory;

// Pictures with what makes marks hard: a smooth sky over a dark, detailed foreground; a
// busy texture; flat blocks with sharp edges.
vips::VImage scene(const std::string& kind, int width, int height) {
    ensureVipsStarted();
    if (kind == "texture")
        return test::photoLike(width, height);
    vips::VImage rows = vips::VImage::xyz(width, height)[1];
    if (kind == "sky") {
        vips::VImage sky = rows * (-90.0 / height) + 220.0; // bright, smooth
        vips::VImage ground =
            vips::VImage::perlin(width, height, vips::VImage::option()->set("cell_size", 24)) *
                30.0 +
            25.0; // dark, detailed
        vips::VImage picture = (rows > height * 0.6).ifthenelse(ground, sky);
        return vips::VImage::bandjoin({picture * 0.8, picture * 0.9, picture})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    }
    vips::VImage columns = vips::VImage::xyz(width, height)[0];
    vips::VImage blocks = ((columns / (width / 6)).cast(VIPS_FORMAT_INT) * 40 +
                           (rows / (height / 4)).cast(VIPS_FORMAT_INT) * 25) %
                              200 +
                          30;
    return vips::VImage::bandjoin({blocks, blocks * 0.7 + 20, 255 - blocks})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

double psnr(const vips::VImage& a, const vips::VImage& b) {
    const vips::VImage difference = (a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT));
    const double meanSquare = (difference * difference).avg();
    return meanSquare == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / meanSquare);
}

struct MarkedCopies {
    TemporaryDirectory folder;
    SourceDocument source;
    std::filesystem::path ledgerFile = folder / "copies.sqlite";
    BatchExportResult result;
    WatermarkSettings settings;

    MarkedCopies(const vips::VImage& picture, const std::string& name,
                 const std::vector<std::string>& recipients) {
        source = test::saved(picture, folder / name);
        settings.text = "Confidential · {name}";
        std::filesystem::create_directory(folder / "out");
        result =
            WatermarkEngine::exportBatch({source}, folder / "out", settings, ImageFormat::original,
                                         {}, PDFCompressionMode::standard, {}, {}, {},
                                         PDFWatermarkMode::annotation, recipients, ledgerFile);
    }
    std::filesystem::path copyOf(std::size_t index) const { return result.files.at(index); }
};

TEST(PictureMark, IsInvisibleByPsnrOnEveryKindOfPicture) {
    for (const std::string kind : {"sky", "texture", "blocks"}) {
        MarkedCopies copies(scene(kind, 900, 600), kind + ".png", {"Alice"});
        ASSERT_EQ(copies.result.files.size(), 1u) << kind;
        // The same copy without the mark: the single export paints the same watermark.
        WatermarkEngine::exportFile(copies.source, copies.folder / "unmarked.png", copies.settings,
                                    ImageFormat::original, {}, PDFCompressionMode::standard, {}, {},
                                    PDFWatermarkMode::annotation, CopyContext{"Alice", ""});
        const vips::VImage marked = vips::VImage::new_from_file(copies.copyOf(0).c_str());
        const vips::VImage unmarked =
            vips::VImage::new_from_file((copies.folder / "unmarked.png").c_str());
        const double value = psnr(marked, unmarked);
        EXPECT_GE(value, 42.0) << kind;
        EXPECT_LT(value, 60.0) << kind << ": the mark is there";
        EXPECT_LE((marked.cast(VIPS_FORMAT_INT) - unmarked.cast(VIPS_FORMAT_INT)).abs().max(), 3)
            << kind;
        std::printf("%s: PSNR %.2f dB\n", kind.c_str(), value);
    }
}

// A recipient's picture is not read twice for its record: its fingerprint is measured as
// its pixels pass on their way to the encoder, and is the fingerprint the source gives.
TEST(PictureMark, FingerprintMeasuredOnTheWayIsTheSourcesOwn) {
    struct Case {
        const char* name;
        vips::VImage picture;
        const char* file;
        ImageExportOptions options;
    };
    ImageExportOptions turned;
    turned.quarterTurns = 1;
    ImageExportOptions smaller;
    smaller.resize = true;
    smaller.width = 450;
    smaller.height = 300;
    const vips::VImage sky = scene("sky", 900, 600);
    const std::vector<Case> cases{
        {"sky", sky, "sky.png", {}},
        {"texture as JPEG, turned", scene("texture", 640, 400), "texture.jpg", turned},
        {"blocks, made smaller", scene("blocks", 900, 600), "blocks.png", smaller},
        {"half transparent", sky.bandjoin_const({128}), "clear.png", {}},
        // Large enough that every third row and column is sampled.
        {"large sky as JPEG", scene("sky", 4000, 2600), "large.jpg", {}},
    };
    TemporaryDirectory folder;
    WatermarkSettings settings;
    const auto mark = std::make_shared<const PictureMark>(PictureMark::fromKey("key"));
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const SourceDocument source = test::saved(each.picture, folder / each.file);
        const EncodedImage copy =
            renderImage(source, settings, ImageFormat::original, each.options, {}, mark);
        const Size size = each.options.outputSize(source.size);
        const std::string expected = copyFingerprint(
            source, MarkLayout{static_cast<int>(size.width), static_cast<int>(size.height),
                               static_cast<int>(each.options.quarterTurns)});
        ASSERT_EQ(copy.fingerprint.size(), expected.size());
        EXPECT_EQ(copy.fingerprint.substr(0, 2), expected.substr(0, 2)) << "its width and height";
        double difference = 0;
        for (std::size_t at = 2; at < expected.size(); ++at)
            difference += std::abs(static_cast<unsigned char>(copy.fingerprint[at]) -
                                   static_cast<unsigned char>(expected[at]));
        // Averaged over the grid rather than decoded small: a level apart at most, on average.
        EXPECT_LT(difference / static_cast<double>(expected.size() - 2), 1.5);
        // And it finds the copy as well as the source's own fingerprint does.
        const std::filesystem::path written =
            folder / ("copy-" + std::filesystem::path(each.file).filename().string());
        test::writeFile(written, copy.data);
        EXPECT_GT(fingerprintMatch(copy.fingerprint, written), 0.95);
        std::printf("%s: %.2f levels apart on average, match %.3f (the source's own %.3f)\n",
                    each.name, difference / static_cast<double>(expected.size() - 2),
                    fingerprintMatch(copy.fingerprint, written),
                    fingerprintMatch(expected, written));
        EXPECT_TRUE(
            renderImage(source, settings, ImageFormat::original, each.options).fingerprint.empty())
            << "a copy without a mark measures nothing";
    }
}

// What happens to a leaked picture, applied to the copy at `from`, written to `to`.
struct Leak {
    std::string name;
    std::function<void(const vips::VImage& copy, const std::filesystem::path& to)> make;
    std::string extension = ".jpg";
};

const Leak leaks[] = {
    {"AsWritten", [](const vips::VImage& c, auto& to) { c.write_to_file(to.c_str()); }, ".png"},
    {"Jpeg50",
     [](const vips::VImage& c, auto& to) { c.write_to_file((to.string() + "[Q=50]").c_str()); }},
    {"HalfSize", [](const vips::VImage& c,
                    auto& to) { c.resize(0.5).write_to_file((to.string() + "[Q=90]").c_str()); }},
    {"LongSide1000",
     [](const vips::VImage& c, auto& to) {
         c.resize(1000.0 / std::max(c.width(), c.height())).write_to_file(to.c_str());
     }},
    {"QuarterCroppedAround",
     [](const vips::VImage& c, auto& to) {
         c.crop(c.width() / 8, c.height() / 8, c.width() * 3 / 4, c.height() * 3 / 4)
             .write_to_file(to.c_str());
     },
     ".png"},
    {"QuarterCroppedLeft",
     [](const vips::VImage& c, auto& to) {
         c.crop(c.width() / 4, 0, c.width() * 3 / 4, c.height()).write_to_file(to.c_str());
     },
     ".png"},
    {"QuarterCroppedTop",
     [](const vips::VImage& c, auto& to) {
         c.crop(0, c.height() / 4, c.width(), c.height() * 3 / 4).write_to_file(to.c_str());
     }},
    {"Webp", [](const vips::VImage& c, auto& to) { c.write_to_file(to.c_str()); }, ".webp"},
    {"Greyscale",
     [](const vips::VImage& c, auto& to) {
         c.colourspace(VIPS_INTERPRETATION_B_W).write_to_file(to.c_str());
     },
     ".png"},
    {"ScreenshotJpeg75",
     [](const vips::VImage& c, auto& to) {
         vips::VImage shown =
             c.resize(0.61, vips::VImage::option()->set("kernel", VIPS_KERNEL_CUBIC));
         shown.crop(13, 9, shown.width() - 40, shown.height() - 30)
             .write_to_file((to.string() + "[Q=75]").c_str());
     }},
};

class SurvivingLeak : public ::testing::TestWithParam<Leak> {
protected:
    static void SetUpTestSuite() {
        copies_ = new MarkedCopies(scene("sky", 2400, 1600), "landscape.jpg",
                                   {"Alice", "Bob", "Carol", "Dan"});
    }
    static void TearDownTestSuite() {
        delete copies_;
        copies_ = nullptr;
    }
    static MarkedCopies* copies_;
};
MarkedCopies* SurvivingLeak::copies_ = nullptr;

TEST_P(SurvivingLeak, NamesTheRecipientAndNoOneElse) {
    ASSERT_EQ(copies_->result.files.size(), 4u);
    const vips::VImage bob = vips::VImage::new_from_file(copies_->copyOf(1).c_str());
    const std::filesystem::path leaked =
        copies_->folder / ("leak-" + GetParam().name + GetParam().extension);
    GetParam().make(bob, leaked);
    CopyLedger ledger(copies_->ledgerFile);
    TraceResult result = traceCopy(leaked, ledger);
    ASSERT_EQ(result.verdict, TraceResult::Verdict::traced) << "best " << result.bestScore;
    EXPECT_EQ(result.record->recipient, "Bob");
    EXPECT_EQ(result.record->copyId, copies_->result.copyIds[1]);
    if (GetParam().name != "AsWritten") {
        EXPECT_EQ(result.evidence.at(0).kind, "pictureMark");
        EXPECT_LT(result.secondScore, result.threshold);
    }
    std::printf("%s: score %.1f (threshold %.1f, second %.1f)\n", GetParam().name.c_str(),
                result.bestScore, result.threshold, result.secondScore);
}

INSTANTIATE_TEST_SUITE_P(Leaks, SurvivingLeak, ::testing::ValuesIn(leaks),
                         [](const auto& testCase) { return testCase.param.name; });

// Files that are nobody's copy, or the copy of someone the record does not hold: nobody is
// named.
TEST(PictureMark, NamesNobodyForPicturesThatAreNotTheirCopies) {
    MarkedCopies copies(scene("texture", 1200, 800), "texture.png", {"Alice", "Bob"});
    ASSERT_EQ(copies.result.files.size(), 2u);
    const vips::VImage original = vips::VImage::new_from_file(copies.source.url.c_str());
    const vips::VImage alice = vips::VImage::new_from_file(copies.copyOf(0).c_str());
    struct Case {
        std::string name;
        vips::VImage picture;
    };
    const std::vector<Case> cases = {
        {"the source itself", original},
        {"the source cropped and shrunk", original.crop(100, 80, 900, 600).resize(0.7)},
        {"an unrelated picture", scene("blocks", 1200, 800)},
        {"the same scene drawn again", test::photoLike(1200, 800).flip(VIPS_DIRECTION_HORIZONTAL)},
    };
    CopyLedger ledger(copies.ledgerFile);
    for (const Case& item : cases) {
        const std::filesystem::path file = copies.folder / "nobody.jpg";
        item.picture.write_to_file((file.string() + "[Q=80]").c_str());
        TraceResult result = traceCopy(file, ledger);
        EXPECT_NE(result.verdict, TraceResult::Verdict::traced) << item.name;
        EXPECT_FALSE(result.record) << item.name;
    }

    // Alice's copy, traced while her record is there, and once it is gone: Bob, the only
    // candidate left, is not named.
    alice.write_to_file((copies.folder / "alice.jpg[Q=60]").c_str());
    const std::filesystem::path aliceLeak = copies.folder / "alice.jpg";
    TraceResult withBoth = traceCopy(aliceLeak, ledger);
    ASSERT_EQ(withBoth.verdict, TraceResult::Verdict::traced);
    EXPECT_EQ(withBoth.record->recipient, "Alice");
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(copies.ledgerFile.c_str(), &database), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database, "DELETE FROM copies WHERE recipient = 'Alice'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
    TraceResult onlyBob = traceCopy(aliceLeak, ledger);
    EXPECT_EQ(onlyBob.verdict, TraceResult::Verdict::noMark);
    EXPECT_EQ(onlyBob.candidatesTested, 1u);
    EXPECT_FALSE(onlyBob.record);
}

TEST(PictureMark, ScoresOfUnmarkedResidualsStayUnderTheThreshold) {
    // Hoeffding's bound holds for any residual: check it on many keys against one residual
    // of a real copy (which carries another key's mark).
    std::vector<double> projections(PictureMark::nodes);
    const PictureMark owner = PictureMark::fromKey("owner");
    for (std::size_t node = 0; node < projections.size(); ++node)
        projections[node] = owner.signs[node] * 3.0 + std::sin(static_cast<double>(node)) * 5.0;
    EXPECT_GT(markScore(owner, projections), markThreshold(1));
    int above3 = 0;
    double highest = -100;
    for (int key = 0; key < 20000; ++key) {
        const double score =
            markScore(PictureMark::fromKey("other " + std::to_string(key)), projections);
        highest = std::max(highest, score);
        above3 += score >= 3 ? 1 : 0;
    }
    EXPECT_LT(highest, markThreshold(20000));
    // P(score ≥ 3) ≤ e^−4.5 ≈ 1.1 %: about 27 of 20000 for a normal tail, at most 222.
    EXPECT_LT(above3, 222);
    EXPECT_NEAR(markThreshold(1000), std::sqrt(2 * std::log(1e9)), 1e-9);
}

TEST(PdfMark, EveryCopyHasItsOwnIdentifierThatRewritingKeeps) {
    TemporaryDirectory folder;
    test::writeFile(folder / "contract.pdf",
                    test::cairoPDF(std::vector<test::PageSize>(3, {595, 842})));
    SourceDocument source = WatermarkEngine::inspect(folder / "contract.pdf");
    WatermarkSettings settings;
    settings.text = "Confidential"; // no {name}: the copies look exactly alike
    const std::filesystem::path ledgerFile = folder / "copies.sqlite";
    for (PDFWatermarkMode mode : {PDFWatermarkMode::annotation, PDFWatermarkMode::page}) {
        std::filesystem::remove_all(folder / "out");
        std::filesystem::create_directory(folder / "out");
        BatchExportResult result = WatermarkEngine::exportBatch(
            {source}, folder / "out", settings, ImageFormat::original, {},
            PDFCompressionMode::standard, {}, {}, {}, mode, {"Alice", "Bob"}, ledgerFile);
        ASSERT_EQ(result.files.size(), 2u);
        EXPECT_NE(test::readFile(result.files[0]), test::readFile(result.files[1]));
        CopyLedger ledger(ledgerFile);

        // Rewritten by another writer, every annotation deleted: the identifier stays.
        QPDF pdf;
        pdf.processFile(result.files[1].c_str());
        for (QPDFObjectHandle page : pdf.getAllPages())
            page.removeKey("/Annots");
        const std::filesystem::path rewrittenFile = folder / "rewritten.pdf";
        QPDFWriter writer(pdf, rewrittenFile.c_str());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
        TraceResult rewritten = traceCopy(rewrittenFile, ledger);
        ASSERT_EQ(rewritten.verdict, TraceResult::Verdict::traced);
        EXPECT_EQ(rewritten.record->recipient, "Bob");
        EXPECT_EQ(rewritten.evidence.at(0).kind, "documentIdentifier");

        TraceResult exact = traceCopy(result.files[0], ledger);
        ASSERT_EQ(exact.verdict, TraceResult::Verdict::traced);
        EXPECT_EQ(exact.record->recipient, "Alice");
        EXPECT_EQ(exact.evidence.at(0).kind, "exactBytes");

        // The source names nobody.
        EXPECT_EQ(traceCopy(source.url, ledger).verdict, TraceResult::Verdict::noMark);
    }
}


// A page of a PDF rendered as a picture at 150 dpi (as a viewer or a converter would), saved
// as PNG or as JPEG at `quality`.
void renderPageTo(const std::filesystem::path& pdf, long page, const std::filesystem::path& to,
                  int quality = 0) {
    CairoSurface surface = renderPdfPage(pdf, page, 1754); // A4 at 150 dpi
    const std::filesystem::path png = quality > 0 ? std::filesystem::path(to.string() + ".png") : to;
    ASSERT_EQ(cairo_surface_write_to_png(surface.get(), png.c_str()), CAIRO_STATUS_SUCCESS);
    if (quality > 0) {
        ensureVipsStarted();
        vips::VImage::new_from_file(png.c_str())
            .write_to_file((to.string() + "[Q=" + std::to_string(quality) + "]").c_str());
        std::filesystem::remove(png);
    }
}

bool hasGhostscript() {
    return std::system("command -v gs > /dev/null 2>&1") == 0;
}

// What happens to a leaked PDF copy that its identifiers do not survive.
struct PageLeak {
    std::string name;
    std::function<void(const std::filesystem::path& copy, const std::filesystem::path& to)> make;
    std::string extension;
    bool needsGhostscript = false;
};

void PrintTo(const PageLeak& leak, std::ostream* out) {
    *out << leak.name;
}

const PageLeak pageLeaks[] = {
    {"GhostscriptPdfwrite",
     [](auto& copy, auto& to) {
         const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o '" +
                                     to.string() + "' '" + copy.string() + "'";
         ASSERT_EQ(std::system(command.c_str()), 0);
     },
     ".pdf", true},
    {"Page2Png150dpi", [](auto& copy, auto& to) { renderPageTo(copy, 1, to); }, ".png"},
    {"Page3Jpeg75At150dpi", [](auto& copy, auto& to) { renderPageTo(copy, 2, to, 75); }, ".jpg"},
};

// How the copies are watermarked: the watermark mode, and a tiled or a single watermark.
struct Marking {
    PDFWatermarkMode mode = PDFWatermarkMode::annotation;
    WatermarkLayout layout = WatermarkLayout::tiled;
};
const Marking markings[] = {{PDFWatermarkMode::annotation, WatermarkLayout::tiled},
                            {PDFWatermarkMode::page, WatermarkLayout::tiled},
                            {PDFWatermarkMode::annotation, WatermarkLayout::single}};

// Three recipients' copies of a three-page report. A tiled text holds no {name}: the copies
// look exactly alike, and only their marks tell them apart. A single one names its
// recipient, as one short line has few glyphs to carry the mark.
struct MarkedReport {
    TemporaryDirectory folder;
    SourceDocument source;
    std::filesystem::path ledgerFile = folder / "copies.sqlite";
    BatchExportResult result;

    explicit MarkedReport(PDFWatermarkMode mode, WatermarkLayout layout = WatermarkLayout::tiled) {
        test::writeFile(folder / "report.pdf", test::textPDF(3, 7));
        source = WatermarkEngine::inspect(folder / "report.pdf");
        WatermarkSettings settings;
        settings.text = "For review only";
        settings.layout = layout;
        if (layout == WatermarkLayout::single)
            settings.text = "For review only · {name}";
        std::filesystem::create_directory(folder / "out");
        result = WatermarkEngine::exportBatch({source}, folder / "out", settings,
                                              ImageFormat::original, {},
                                              PDFCompressionMode::standard, {}, {}, {}, mode,
                                              {"Alice", "Bob", "Carol"}, ledgerFile);
    }
};

class SurvivingPageLeak : public ::testing::TestWithParam<std::tuple<std::size_t, PageLeak>> {
protected:
    static void SetUpTestSuite() {
        for (std::size_t index = 0; index < std::size(markings); ++index)
            reports_[index] = new MarkedReport(markings[index].mode, markings[index].layout);
    }
    static void TearDownTestSuite() {
        for (MarkedReport*& report : reports_) {
            delete report;
            report = nullptr;
        }
    }
    static MarkedReport* reports_[std::size(markings)];
};
MarkedReport* SurvivingPageLeak::reports_[std::size(markings)] = {};

TEST_P(SurvivingPageLeak, NamesTheRecipientAndNoOneElse) {
    const auto& [marking, leak] = GetParam();
    const PDFWatermarkMode mode = markings[marking].mode;
    if (leak.needsGhostscript && !hasGhostscript())
        GTEST_SKIP() << "no gs";
    MarkedReport& report = *reports_[marking];
    ASSERT_EQ(report.result.files.size(), 3u);
    const std::filesystem::path leaked = report.folder / ("leak-" + leak.name + leak.extension);
    leak.make(report.result.files[1], leaked);
    CopyLedger ledger(report.ledgerFile);
    const TraceResult result = traceCopy(leaked, ledger);
    ASSERT_EQ(result.verdict, TraceResult::Verdict::traced)
        << "best " << result.bestScore << ", threshold " << result.threshold;
    EXPECT_EQ(result.record->recipient, "Bob");
    EXPECT_EQ(result.record->copyId, report.result.copyIds[1]);
    ASSERT_EQ(result.evidence.size(), 1u);
    EXPECT_EQ(result.evidence[0].kind, "pageRender");
    EXPECT_EQ(result.markTested, "pageRender");
    EXPECT_EQ(result.candidatesTested, 3u);
    EXPECT_LT(result.secondScore, result.threshold);
    std::printf("%s %s %s: score %.1f (threshold %.1f, second %.1f)\n",
                mode == PDFWatermarkMode::page ? "page" : "annotation",
                markings[marking].layout == WatermarkLayout::single ? "single" : "tiled",
                leak.name.c_str(), result.bestScore, result.threshold, result.secondScore);
}

INSTANTIATE_TEST_SUITE_P(Leaks, SurvivingPageLeak,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(markings)),
                                            ::testing::ValuesIn(pageLeaks)),
                         [](const auto& testCase) {
                             const Marking& marking = markings[std::get<0>(testCase.param)];
                             return std::string(marking.mode == PDFWatermarkMode::page
                                                    ? "Page"
                                                    : "Annotation") +
                                    (marking.layout == WatermarkLayout::single ? "Single" : "") +
                                    std::get<1>(testCase.param).name;
                         });

// Renders and PDFs that are nobody's copy, or the copy of someone the record no longer
// holds: nobody is named.
TEST(PdfPageMark, NamesNobodyForPagesThatAreNotTheirCopies) {
    MarkedReport report(PDFWatermarkMode::annotation);
    ASSERT_EQ(report.result.files.size(), 3u);
    test::writeFile(report.folder / "unrelated.pdf", test::textPDF(2, 99));
    renderPageTo(report.source.url, 0, report.folder / "source-page.png");
    renderPageTo(report.folder / "unrelated.pdf", 0, report.folder / "unrelated-page.jpg", 75);
    CopyLedger ledger(report.ledgerFile);
    // Another document's page is not found among the source's pages: nothing is scored.
    for (const std::string name : {"unrelated.pdf", "unrelated-page.jpg"}) {
        const TraceResult result = traceCopy(report.folder / name, ledger);
        EXPECT_EQ(result.verdict, TraceResult::Verdict::noMark) << name;
        EXPECT_FALSE(result.record) << name;
        EXPECT_EQ(result.candidatesTested, 0u) << name;
    }
    // The source's own page is found and read: every candidate is scored, and none passes.
    const TraceResult sourcePage = traceCopy(report.folder / "source-page.png", ledger);
    EXPECT_EQ(sourcePage.verdict, TraceResult::Verdict::noMark);
    EXPECT_FALSE(sourcePage.record);
    EXPECT_EQ(sourcePage.candidatesTested, 3u);
    EXPECT_LT(sourcePage.bestScore, sourcePage.threshold);
    std::printf("source page: best %.1f (threshold %.1f)\n", sourcePage.bestScore,
                sourcePage.threshold);

    // Alice's page, traced while her record is there, and once it is gone: Bob and Carol,
    // whose copies look exactly alike, are not named.
    renderPageTo(report.result.files[0], 1, report.folder / "alice-page.jpg", 75);
    const TraceResult withAlice = traceCopy(report.folder / "alice-page.jpg", ledger);
    ASSERT_EQ(withAlice.verdict, TraceResult::Verdict::traced);
    EXPECT_EQ(withAlice.record->recipient, "Alice");
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(report.ledgerFile.c_str(), &database), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database, "DELETE FROM copies WHERE recipient = 'Alice'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
    const TraceResult withoutAlice = traceCopy(report.folder / "alice-page.jpg", ledger);
    EXPECT_EQ(withoutAlice.verdict, TraceResult::Verdict::noMark);
    EXPECT_EQ(withoutAlice.candidatesTested, 2u);
    EXPECT_FALSE(withoutAlice.record);
    std::printf("Alice's page: %.1f with her record; %.1f for the best other once it is gone "
                "(threshold %.1f)\n",
                withAlice.bestScore, withoutAlice.bestScore, withoutAlice.threshold);
}

TEST(PdfPageMark, ScoresOfOtherKeysStayUnderTheThreshold) {
    // Moves read from a page that carries one key's mark, with noise: every other key's
    // score is bounded as Hoeffding's inequality says.
    const PageMark owner{"owner"};
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 0.05);
    std::vector<PieceShift> shifts;
    for (std::size_t tile = 0; tile < 12; ++tile)
        for (std::size_t piece = 0; piece < 14; ++piece) {
            const PageMark::Signs signs = owner.signs(tile, piece);
            PieceShift shift{tile, piece, {}};
            for (std::size_t kind = 0; kind < PageMark::moveCount; ++kind)
                shift.moves[kind] = (kind < 2 ? 0.13 : 0.065) * signs[kind] + noise(random);
            shifts.push_back(shift);
        }
    EXPECT_GT(pageMarkScore(owner, shifts), markThreshold(1000));
    double highest = -100;
    int above3 = 0;
    for (int key = 0; key < 5000; ++key) {
        const double score = pageMarkScore(PageMark{"other " + std::to_string(key)}, shifts);
        highest = std::max(highest, score);
        above3 += score >= 3 ? 1 : 0;
    }
    EXPECT_LT(highest, markThreshold(5000));
    // P(score ≥ 3) ≤ e^−4.5 ≈ 1.1 %: at most 56 of 5000.
    EXPECT_LT(above3, 56);
    EXPECT_EQ(pageMarkScore(owner, {}), 0);
}

// Glyph pieces: a counter stays with its glyph, separate glyphs are separate pieces; each
// moves as its map says.
TEST(PdfPageMark, SplitsOutlinesIntoGlyphPieces) {
    CairoSurface surface(cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr));
    CairoContext context(cairo_create(surface.get()));
    cairo_rectangle(context.get(), 0, 0, 10, 10);  // an "o": outer contour
    cairo_rectangle(context.get(), 3, 3, 4, 4);    // its counter
    cairo_rectangle(context.get(), 12, 0, 3, 10);  // an "l"
    cairo_rectangle(context.get(), 12, 12, 3, 3);  // a dot above it, a piece of its own
    CairoPath path(cairo_copy_path(context.get()));
    const PathPieces pieces = splitIntoPieces(*path);
    ASSERT_EQ(pieces.count, 3u);
    // Cairo may end the path with a move of its own after the last close: it joins the dot.
    ASSERT_GE(pieces.pieceOfContour.size(), 4u);
    EXPECT_EQ(std::vector<std::size_t>(pieces.pieceOfContour.begin(), pieces.pieceOfContour.begin() + 4),
              (std::vector<std::size_t>{0, 0, 1, 2}));

    // Each piece moved by its own amount, its counters with it.
    std::vector<cairo_matrix_t> moves(3);
    cairo_matrix_init_translate(&moves[0], 1, 0);
    cairo_matrix_init_identity(&moves[1]);
    cairo_matrix_init_translate(&moves[2], 0, 2);
    std::vector<cairo_path_data_t> moved = movedPath(*path, pieces, moves);
    ASSERT_EQ(moved.size(), static_cast<std::size_t>(path->num_data));
    const cairo_path_t movedPath{CAIRO_STATUS_SUCCESS, moved.data(), static_cast<int>(moved.size())};
    auto extents = [&](const cairo_path_t& whole, std::size_t piece) {
        std::vector<cairo_path_data_t> data = pieceOfPath(whole, pieces, piece);
        const cairo_path_t view{CAIRO_STATUS_SUCCESS, data.data(), static_cast<int>(data.size())};
        cairo_new_path(context.get());
        cairo_append_path(context.get(), &view);
        std::array<double, 4> box{};
        cairo_path_extents(context.get(), &box[0], &box[1], &box[2], &box[3]);
        return box;
    };
    EXPECT_EQ(extents(*path, 0), (std::array<double, 4>{0, 0, 10, 10}));
    EXPECT_EQ(extents(movedPath, 0), (std::array<double, 4>{1, 0, 11, 10}));
    EXPECT_EQ(extents(movedPath, 1), (std::array<double, 4>{12, 0, 15, 10}));
    EXPECT_EQ(extents(movedPath, 2), (std::array<double, 4>{12, 14, 15, 17}));

    // A turn and a resize about the piece's centre move its farthest points by half the
    // shift each, and leave the centre where it was.
    const PieceFrame frame = pieceFrame(pieceOfPath(*path, pieces, 0));
    EXPECT_EQ(frame.centreX, 5);
    EXPECT_EQ(frame.centreY, 5);
    EXPECT_NEAR(frame.radius, std::sqrt(50.0), 1e-12);
    const cairo_matrix_t larger = pieceMove({0, 0, 0, 1}, frame, 0.2);
    double cornerX = 10, cornerY = 10, centreX = 5, centreY = 5;
    cairo_matrix_transform_point(&larger, &cornerX, &cornerY);
    cairo_matrix_transform_point(&larger, &centreX, &centreY);
    EXPECT_NEAR(std::hypot(cornerX - 10, cornerY - 10), 0.1, 1e-12);
    EXPECT_NEAR(centreX, 5, 1e-12);
    EXPECT_NEAR(centreY, 5, 1e-12);
    const cairo_matrix_t turned = pieceMove({1, -1, 1, 0}, frame, 0.2);
    centreX = centreY = 5;
    cairo_matrix_transform_point(&turned, &centreX, &centreY);
    EXPECT_NEAR(centreX, 5.2, 1e-12);
    EXPECT_NEAR(centreY, 4.8, 1e-12);
    // A stretch moves the corner at (10, 10) by half the shift along (1, −1), a shear along
    // (1, 1); neither moves the centre.
    const std::vector<std::tuple<PageMark::Signs, double, double>> deformations{
        {{0, 0, 0, 0, 1, 0}, 1, -1}, {{0, 0, 0, 0, 0, 1}, 1, 1}};
    for (const auto& [signs, alongX, alongY] : deformations) {
        const cairo_matrix_t deformed = pieceMove(signs, frame, 0.2);
        cornerX = cornerY = 10;
        centreX = centreY = 5;
        cairo_matrix_transform_point(&deformed, &cornerX, &cornerY);
        cairo_matrix_transform_point(&deformed, &centreX, &centreY);
        EXPECT_NEAR(cornerX - 10, 0.1 * alongX / std::sqrt(2.0), 1e-12);
        EXPECT_NEAR(cornerY - 10, 0.1 * alongY / std::sqrt(2.0), 1e-12);
        EXPECT_NEAR(centreX, 5, 1e-12);
        EXPECT_NEAR(centreY, 5, 1e-12);
    }
}

} // namespace
} // namespace quillary

// The engine's single export, batch export and preview, on files made at test time.

#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/ImageCodec.h"
#include "core/platform/CairoHandles.h"
#include "localization/PreferencesStore.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/core/PDFTestDocuments.h"
#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <cairo-pdf.h>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <poppler.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>

namespace quillary {
namespace {

using test::TemporaryDirectory;

// Runs the operation and hands whatever it throws to Failure::capture, whose error is the result;
// an empty optional is what a run without an exception gives. The return value of the operation is
// lost, so a test that needs it has to make the call again.
std::optional<WatermarkError> errorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (...) {
        return Failure::capture(std::current_exception()).error;
    }
    return std::nullopt;
}

// The bytes must be on disk before inspect, which works from the path. An error from inspect
// passes straight through, so this suits documents that are expected to open. The file has to stay
// in place afterwards, since exports and previews are given only the source.
SourceDocument pdfSource(const std::filesystem::path& file, const std::string& bytes) {
    test::writeFile(file, bytes);
    return WatermarkEngine::inspect(file);
}

// 595 × 842 points is A4 rounded to whole points; each page gets the same size.
std::string pagesOfA4(int count) {
    return test::cairoPDF(std::vector<test::PageSize>(static_cast<size_t>(count), {595, 842}));
}

// The same document with a signed signature field on its first page.
std::string signedCopy(const std::string& pdf) {
    return test::rewritePDF(pdf, [](QPDF& document) {
        auto newName = [](const char* name) { return QPDFObjectHandle::newName(name); };
        // The widget is an indirect object, so /Annots holds a reference to it. /FT /Sig makes it
        // a signature field, and the dictionary under /V makes that field count as filled in, that
        // is, signed. The rectangle is all zeros, so nothing of it shows on the page. No /AcroForm
        // is added to the catalog.
        QPDFObjectHandle widget = document.makeIndirectObject(QPDFObjectHandle::newDictionary(
            {{"/Type", newName("/Annot")},
             {"/Subtype", newName("/Widget")},
             {"/FT", newName("/Sig")},
             {"/V", QPDFObjectHandle::newDictionary({{"/Type", newName("/Sig")}})},
             {"/Rect", QPDFObjectHandle::newArray(
                           std::vector<QPDFObjectHandle>(4, QPDFObjectHandle::newInteger(0)))}}));
        QPDFObjectHandle annotations = QPDFObjectHandle::newArray();
        annotations.appendItem(widget);
        // Replaces any annotations the first page had; the other pages stay as they were, so a
        // two-page document has its signature on page one only.
        QPDFPageDocumentHelper(document).getAllPages().at(0).getObjectHandle().replaceKey(
            "/Annots", annotations);
    });
}

// Default settings with a text, because blank text is refused as invalidSettings.
WatermarkSettings visibleSettings() {
    WatermarkSettings settings;
    settings.text = "Quillary";
    return settings;
}

// The arguments of one export with defaults that a test overrides before it calls run or batch,
// together with what the call reports back. Progress values pile up and a requested stop stays
// requested, so a test that checks either one starts from a fresh object.
struct Export {
    WatermarkSettings settings = visibleSettings();
    ImageFormat format = ImageFormat::original;
    ImageExportOptions options;
    PDFCompressionMode pdf = PDFCompressionMode::standard;
    PDFWatermarkMode mode = PDFWatermarkMode::annotation;
    // One source after the other, unless a test says otherwise.
    BatchConcurrency concurrency{1, 0};
    // Each value reported, in the order it arrived. Nothing clears it between two calls on the
    // same object.
    std::vector<double> progress;
    // A stop_source cannot be reset: once a stop is requested, later calls on this object start
    // out cancelled.
    std::stop_source stop;

    // The progress callback captures this, so the object must live until exportFile returns.
    // Exceptions are left to the caller, which usually wraps the call in errorOf.
    void run(const SourceDocument& source, const std::filesystem::path& destination) {
        WatermarkEngine::exportFile(
            source, destination, settings, format, options, pdf,
            [this](double value) { progress.push_back(value); }, stop.get_token(), mode);
    }
    // Exports all sources into the folder and returns the batch's own result. The value is
    // recorded before also is called, so also may request a stop and the value that caused it is
    // still in the list. The push_back takes no lock, so the callback must not be entered by two
    // threads at once, even when several sources run in parallel.
    BatchExportResult batch(const std::vector<SourceDocument>& sources,
                            const std::filesystem::path& folder,
                            const std::function<void(double)>& also = {}) {
        return WatermarkEngine::exportBatch(
            sources, folder, settings, format, options, pdf,
            [&](double value) {
                progress.push_back(value);
                // Calling an empty std::function throws std::bad_function_call, and empty is the
                // default here.
                if (also)
                    also(value);
            },
            stop.get_token(), concurrency);
    }
};

TEST(EngineExport, WritesAnImageAndReportsOnceAfterTheBytesAreReady) {
    TemporaryDirectory folder;
    SourceDocument source = test::saved(test::photoLike(64, 48), folder / "photo.jpg");
    Export job;
    job.format = ImageFormat::png;
    job.run(source, folder / "out.png");
    // The whole list is compared, so a value before 1.0 or a second 1.0 fails the test.
    EXPECT_EQ(job.progress, std::vector<double>{1.0});
    // Loading the copy with libvips proves that it is a complete picture; with default options the
    // size stays 64 × 48.
    vips::VImage written = vips::VImage::new_from_file((folder / "out.png").c_str());
    EXPECT_EQ(written.width(), 64);
    EXPECT_EQ(written.height(), 48);
}

TEST(EngineExport, PdfProgressFollowsThePagesAndLosslessWritesTheOptimisersResult) {
    TemporaryDirectory folder;
    SourceDocument source = pdfSource(folder / "five.pdf", pagesOfA4(5));
    Export standard;
    standard.run(source, folder / "standard.pdf");
    // Five pages give steps of one fifth. The exact comparison holds when each value is a single
    // division: 3.0 / 5 is the same double as 0.6, whereas adding 0.2 three times gives
    // 0.6000000000000001.
    EXPECT_EQ(standard.progress, (std::vector<double>{0.2, 0.4, 0.6, 0.8, 1.0}));

    Export lossless;
    lossless.pdf = PDFCompressionMode::lossless;
    lossless.run(source, folder / "lossless.pdf");
    // Optimising adds no progress values of its own: the list is the same as for the plain export.
    EXPECT_EQ(lossless.progress, standard.progress);
    std::string stamped = test::readFile(folder / "standard.pdf");
    std::string optimised = test::readFile(folder / "lossless.pdf");
    // The smaller size shows that the optimiser's result was written and not the stamped bytes it
    // started from; the page count then shows that nothing was dropped on the way.
    EXPECT_LT(optimised.size(), stamped.size());
    EXPECT_EQ(test::ParsedPDF(optimised).pages().size(), 5u);
}

TEST(EngineExport, LosslessKeepsTheEncryptionAndRestrictionsOfAnEncryptedSource) {
    TemporaryDirectory folder;
    // As `qpdf --encrypt "" owner 128|256 --print=none --modify=none --annotate=y` makes them.
    using Encrypt = std::function<void(QPDFWriter&)>;
    const std::vector<std::pair<const char*, Encrypt>> ciphers{
        {"RC4, 128 bits",
         [](QPDFWriter& writer) {
             // After the two passwords the flags allow accessibility and extraction, forbid
             // assembly, allow annotation, and forbid form filling and other changes. Annotation
             // is thus the one kind of change left open, and the checks at the end of the loop
             // rely on that.
             writer.setR3EncryptionParametersInsecure("", "owner", true, true, false, true, false,
                                                      false, qpdf_r3p_none);
         }},
        {"AES, 256 bits",
         [](QPDFWriter& writer) {
             // The same permissions in the same order; the extra last argument encrypts the
             // metadata as well.
             writer.setR6EncryptionParameters("", "owner", true, true, false, true, false, false,
                                              qpdf_r3p_none, true);
         }},
    };
    for (const auto& [name, encrypt] : ciphers) {
        SCOPED_TRACE(name);
        QPDF plain;
        const std::string pages = pagesOfA4(2);
        // processMemoryFile does not copy the buffer, so the page bytes are kept in a named string
        // that outlives both the QPDF object and the writer reading from it.
        plain.processMemoryFile("plain", pages.data(), pages.size());
        QPDFWriter writer(plain);
        writer.setOutputMemory();
        // The encryption has to be set before write(), and the memory buffer can be fetched only
        // after it.
        encrypt(writer);
        writer.write();
        std::shared_ptr<Buffer> encrypted = writer.getBufferSharedPointer();
        SourceDocument source =
            pdfSource(folder / "encrypted.pdf",
                      std::string(reinterpret_cast<const char*>(encrypted->getBuffer()),
                                  encrypted->getSize()));

        Export lossless;
        lossless.pdf = PDFCompressionMode::lossless;
        lossless.run(source, folder / "lossless.pdf");
        // The source is read back from disk and parsed like the copy, so the expected revision and
        // permissions come from the file itself and not from constants in the test.
        test::ParsedPDF sourcePdf(test::readFile(source.url));
        test::ParsedPDF result(test::readFile(folder / "lossless.pdf"));
        int sourceRevision = 0, sourcePermissions = 0, revision = 0, permissions = 0;
        ASSERT_TRUE(sourcePdf.pdf().isEncrypted(sourceRevision, sourcePermissions));
        ASSERT_TRUE(result.pdf().isEncrypted(revision, permissions));
        // The revision names the security handler, so a copy written with the other cipher of the
        // list would be noticed even if its permissions were the same.
        EXPECT_EQ(revision, sourceRevision);
        EXPECT_EQ(permissions, sourcePermissions);
        // The permission word is also checked by its meaning: printing and general changes stay
        // forbidden while annotating stays allowed.
        EXPECT_FALSE(result.pdf().allowPrintLowRes());
        EXPECT_FALSE(result.pdf().allowModifyOther());
        EXPECT_TRUE(result.pdf().allowModifyAnnotation());
        for (QPDFObjectHandle& page : result.pages())
            EXPECT_EQ(page.getKey("/Annots").getArrayNItems(), 1) << "the page is stamped";
    }
}

// A two-page document written by hand, each page with its own content stream, and what
// damage does to it.
namespace damage {

// Text in the upper half of the 300 × 400 page, away from the watermark below.
const std::string content = "BT /F1 24 Tf 72 300 Td (Page) Tj ET";

// Bodies of objects 1 to 7, so index = object number - 1: catalog, page tree, two pages, their two
// content streams and the font. Edits elsewhere depend on this order; objects[6], for example, is
// the font, object 7. Only the first stream's /Length is left to the caller, so that it can be
// made wrong while the second stays right.
std::vector<std::string> objects(const std::string& lengthOfFirstContent) {
    // The parameter is the object number of the page's content stream, 5 or 6 here.
    auto page = [](int contents) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents " +
               std::to_string(contents) + " 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
    };
    // The line break before endstream is not part of the data, so the right length is
    // content.size(), which is 35. A length of 9 would end the data after "BT /F1 24".
    auto stream = [](const std::string& length) {
        return "<< /Length " + length + " >>\nstream\n" + content + "\nendstream";
    };
    return {"<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            page(5),
            page(6),
            stream(lengthOfFirstContent),
            stream(std::to_string(content.size())),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
}

// The undamaged document from which the damaged ones are derived; both streams declare their true
// length.
std::string sound() {
    return test::pdfFromObjects(objects(std::to_string(content.size())));
}

// The cross-reference entry of object `number` pointing `by` bytes off.
std::string entryOff(int number, int by) {
    // Entries of a cross-reference table are 20 bytes each and start with the free entry for
    // object 0, so the entry of object 3 lies 60 bytes after it. The first ten characters of an
    // entry are the object's byte offset. The table has to be a single section that starts at
    // object 0.
    std::string pdf = sound();
    std::size_t entry = pdf.find("0000000000 65535 f \n") + 20 * static_cast<std::size_t>(number);
    const long offset = std::stol(pdf.substr(entry, 10)) + by;
    std::string digits = std::to_string(offset);
    // The new offset is padded back to ten digits, so 250 moved by 7 becomes 0000000257. The entry
    // keeps its 20 bytes and nothing after it shifts; the offset is the only thing wrong. The sum
    // must not be negative, as a minus sign has no place in the entry.
    pdf.replace(entry, 10, std::string(10 - digits.size(), '0') + digits);
    return pdf;
}

// The bodies are edited before the file is put together, so the cross-reference table fits the
// edited text and the damage lies in the objects alone. A body appended by the edit becomes object
// 8.
std::string withObjects(const std::function<void(std::vector<std::string>&)>& edit) {
    std::vector<std::string> bodies = objects(std::to_string(content.size()));
    edit(bodies);
    return test::pdfFromObjects(bodies);
}

// `pdf` with object 8 as its encryption dictionary.
std::string withEncryption(std::string pdf) {
    // The insertion goes into the trailer, behind the objects and the table, so no recorded offset
    // moves. Object 8 must already exist, which is why the caller appends it through withObjects
    // first.
    return pdf.insert(pdf.rfind("/Root 1 0 R"),
                      "/Encrypt 8 0 R /ID [<00112233445566778899aabbccddeeff> "
                      "<00112233445566778899aabbccddeeff>] ");
}

// `pdf` with `from` (which it holds) replaced by `to`.
std::string replaced(std::string pdf, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced. Text that is missing is reported as a test failure
    // and the input comes back unchanged, because replace would throw at npos and end the test
    // there.
    const std::size_t at = pdf.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? pdf : pdf.replace(at, from.size(), to);
}

// `pdf` cut before its last startxref, so that the cross-reference table must be rebuilt.
std::string withoutStartxref(const std::string& pdf) {
    // The trailer dictionary stays in the file, so a reader that rebuilds the table can still find
    // the catalog through /Root.
    return pdf.substr(0, pdf.rfind("startxref"));
}

} // namespace damage

// Declared early because the test of damaged documents compares pages with it; the definition
// stands with the preview tests below.
std::vector<unsigned char> popplerRendering(const std::filesystem::path& file, int index, int width,
                                            int height);

// True when `qpdf --check` finds `file` sound, without a warning.
bool qpdfChecksClean(const std::filesystem::path& file) {
    // The single quotes keep a path with spaces in one piece for the shell, so the path itself
    // must not contain one. Output is dropped because only the exit status counts.
    const std::string command = "qpdf --check '" + file.string() + "' >/dev/null 2>&1";
    // std::system returns a wait status and not an exit code: -1 means that no process was
    // started, and WIFEXITED rules out death by a signal. qpdf exits with 3 when it only has
    // warnings, so a file that needs repair gives false, and so does a missing qpdf, for which the
    // shell exits with 127.
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Damaged documents get one answer from opening to export: faults that qpdf repairs the way
// every viewer reads them (a rebuilt cross-reference table, a trailer's wrong /Size, a stream
// keyword ended by a carriage return alone, pages held directly in the tree) are previewed
// and exported like a sound file, in every way a PDF is written, into a copy that qpdf finds
// sound and that shows what the source holds; damage that opening and the page tree reveal
// is refused at inspection and never listed.
TEST(EngineExport, DamagedPdfsAreExportedOrRefusedWhenOpened) {
    using damage::sound;
    // A case with no error in its last field must open and then pass every preview and export
    // below; one with an error must fail at inspect with just that error.
    struct Case {
        const char* name;
        std::string pdf;
        std::optional<WatermarkError> refusedWhenOpened;
    };
    const std::string whole = sound();
    // With seven objects the right /Size is 8, one above the highest number; a /Size of 3 covers
    // only objects 0 to 2, so the pages, streams and font lie outside it.
    const std::vector<Case> cases{
        {"sound", sound(), std::nullopt},
        {"a broken cross-reference entry for a page", damage::entryOff(3, 7), std::nullopt},
        {"a broken cross-reference entry for a stream", damage::entryOff(5, -3), std::nullopt},
        {"a wrong startxref",
         [&] {
             // Ten characters on from the keyword, past its line break, stands the first digit of
             // the offset. Overwriting one digit keeps the length of the file, so everything else
             // stays where it was.
             std::string pdf = whole;
             pdf.replace(pdf.rfind("startxref\n") + 10, 1, "1");
             return pdf;
         }(),
         std::nullopt},
        {"a truncated tail without startxref", damage::withoutStartxref(whole), std::nullopt},
        {"a trailer /Size below the highest object number",
         damage::replaced(whole, "/Size 8 ", "/Size 3 "), std::nullopt},
        {"stream keywords ended by a carriage return alone, after a rebuilt table",
         damage::withoutStartxref(damage::withObjects([](std::vector<std::string>& objects) {
             // Indexes 4 and 5 are the two content streams, objects 5 and 6. The first match in
             // each body is the opening keyword, since no line break follows endstream within the
             // body.
             for (std::size_t stream : {4u, 5u})
                 objects[stream] = damage::replaced(objects[stream], "stream\n", "stream\r");
         })),
         std::nullopt},
        {"pages held directly in /Kids", damage::withObjects([](std::vector<std::string>& objects) {
             objects[1] =
                 "<< /Type /Pages /Kids [" + objects[2] + " " + objects[3] + "] /Count 2 >>";
             // The page bodies have been copied into /Kids by now, so this must come after that
             // line. With objects 3 and 4 null, each page exists only inside the tree and cannot
             // be found as an object of its own.
             objects[2] = objects[3] = "null";
         }),
         std::nullopt},
        // Without a trailer there is no catalog to start from.
        {"a tail cut before the table", whole.substr(0, whole.rfind("xref\n0 ")),
         WatermarkError::unreadable},
        {"a content stream whose length is wrong", test::pdfFromObjects(damage::objects("9")),
         WatermarkError::unreadable},
        {"a content stream whose data ends before its length",
         test::pdfFromObjects(damage::objects(std::to_string(damage::content.size() + 40))),
         WatermarkError::unreadable},
        {"a page where the page tree should be",
         damage::withObjects([](std::vector<std::string>& objects) {
             // The tree claims two pages but lists one kid, and that kid calls itself a page while
             // holding /Kids like an inner node. The second page can be reached only through it.
             objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 2 >>";
             objects[2] = "<< /Type /Page /Parent 2 0 R /Kids [4 0 R] /MediaBox [0 0 300 400] "
                          "/Contents 5 0 R >>";
         }),
         WatermarkError::unreadable},
        {"a font where a page should be",
         damage::withObjects([](std::vector<std::string>& objects) {
             // Object 7 is the font; /Count still agrees with the number of kids, so only the kind
             // of the object gives the damage away.
             objects[1] = "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>";
         }),
         WatermarkError::unreadable},
        {"a font held directly where a page should be",
         damage::withObjects([](std::vector<std::string>& objects) {
             // The same font, written out inside /Kids instead of being referred to.
             objects[1] = "<< /Type /Pages /Kids [3 0 R " + objects[6] + "] /Count 2 >>";
         }),
         WatermarkError::unreadable},
        {"no page tree", damage::withObjects([](std::vector<std::string>& objects) {
             objects[0] = "<< /Type /Catalog >>";
         }),
         WatermarkError::unreadable},
        {"a page tree that is missing", damage::withObjects([](std::vector<std::string>& objects) {
             // The objects end at 7, so this reference leads nowhere, and PDF treats such a
             // reference as null.
             objects[0] = "<< /Type /Catalog /Pages 9 0 R >>";
         }),
         WatermarkError::unreadable},
        {"encrypted for certificates",
         damage::withEncryption(damage::withObjects([](std::vector<std::string>& objects) {
             // This body becomes object 8, the one that withEncryption names in the trailer. The
             // document is encrypted for the holders of certificates and there is no password to
             // try, so the expected answer is lockedPDF and not unreadable.
             objects.push_back("<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 "
                               "/Recipients [<3082>] /StmF /DefaultCryptFilter /StrF "
                               "/DefaultCryptFilter /CF << /DefaultCryptFilter << /CFM /AESV2 "
                               "/Recipients [<3082>] >> >> >>");
         })),
         WatermarkError::lockedPDF},
    };
    // Every way a PDF is written: stamp annotations, the watermark drawn into the pages, and
    // the annotations optimised losslessly.
    struct Way {
        const char* name;
        PDFWatermarkMode mode;
        PDFCompressionMode compression;
    };
    const Way ways[] = {
        {"annotation", PDFWatermarkMode::annotation, PDFCompressionMode::standard},
        {"page", PDFWatermarkMode::page, PDFCompressionMode::standard},
        {"lossless", PDFWatermarkMode::annotation, PDFCompressionMode::lossless},
    };
    // Half a pixel per point; the upper half of each page holds the text and no watermark.
    const int width = 150, height = 200;
    // Three bytes per pixel and rows from the top down, so the first 150 × 100 × 3 = 45,000 bytes
    // are the upper half of the page.
    const std::size_t upperHalf = static_cast<std::size_t>(width) * (height / 2) * 3;
    auto upperHalfOf = [&](const std::filesystem::path& file, int page) {
        std::vector<unsigned char> pixels = popplerRendering(file, page, width, height);
        // Shrinking the vector cuts off the lower rows, where the watermark lies and the copies
        // rightly differ from the source.
        pixels.resize(upperHalf);
        return pixels;
    };
    TemporaryDirectory folder;
    // Every case holds the sound document's pages; poppler itself shows pages held directly
    // in the tree as blank ones, so the copies are compared with the sound document.
    test::writeFile(folder / "sound.pdf", whole);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test::writeFile(folder / "source.pdf", test.pdf);
        // This call only finds out whether opening fails. errorOf drops the inspected document, so
        // an accepted file is inspected a second time below.
        std::optional<WatermarkError> opened =
            errorOf([&] { WatermarkEngine::inspect(folder / "source.pdf"); });
        EXPECT_EQ(opened, test.refusedWhenOpened)
            << (opened ? caseName(*opened) : std::string_view("accepted"));
        // A refused document has no source to export, so the rest of the loop is for accepted
        // ones.
        if (opened)
            continue;
        SourceDocument source = WatermarkEngine::inspect(folder / "source.pdf");
        EXPECT_EQ(source.pageCount, 2);
        for (int page = 0; page < 2; ++page)
            EXPECT_EQ(errorOf([&] {
                          // The preview's bytes are ignored; what matters is that neither page
                          // throws.
                          WatermarkEngine::preview(source, page, test::singleL(), true, {}, {});
                      }),
                      std::nullopt)
                << "page " << page << " is previewed";
        for (const Way& way : ways) {
            SCOPED_TRACE(way.name);
            Export job;
            job.settings = test::singleL();
            job.mode = way.mode;
            job.pdf = way.compression;
            // The copy's name is the same for each way and case, so a failed export has to end the
            // test here; otherwise the checks below could read the copy left by the run before.
            ASSERT_EQ(errorOf([&] { job.run(source, folder / "copy.pdf"); }), std::nullopt);
            EXPECT_TRUE(qpdfChecksClean(folder / "copy.pdf"));
            test::ParsedPDF copy(test::readFile(folder / "copy.pdf"));
            std::vector<QPDFObjectHandle> pages = copy.pages();
            // qpdf resolves objects only when they are needed and collects warnings as it goes, so
            // this check comes after the pages have been walked.
            EXPECT_FALSE(copy.pdf().anyWarnings()) << "the copy is sound";
            ASSERT_EQ(pages.size(), 2u);
            for (int page = 0; page < 2; ++page) {
                QPDFObjectHandle object = pages[static_cast<std::size_t>(page)];
                // Drawing into the page changes its content, so these two checks fit the
                // annotation mode only, which the lossless way uses too. getStreamData returns
                // decoded data, so the size is 35 bytes however the copy stores the stream.
                if (way.mode == PDFWatermarkMode::annotation) {
                    EXPECT_EQ(object.getKey("/Contents").getStreamData()->getSize(),
                              damage::content.size())
                        << "every page keeps its content";
                    EXPECT_EQ(object.getKey("/Annots").getArrayNItems(), 1) << "and gets its stamp";
                }
                // The copy's page without its lower half, drawn by poppler directly and not by the
                // engine's preview.
                const std::vector<unsigned char> shown = upperHalfOf(folder / "copy.pdf", page);
                // A dark sample proves that the text was drawn; without it, two blank pages would
                // pass the comparison that follows.
                EXPECT_LT(*std::min_element(shown.begin(), shown.end()), 128)
                    << "page " << page << " shows its text";
                EXPECT_EQ(shown, upperHalfOf(folder / "sound.pdf", page))
                    << "page " << page << " shows what the source holds";
            }
        }
    }
}

TEST(EngineExport, NeverReplacesTheSource) {
    TemporaryDirectory folder;
    SourceDocument source = test::saved(test::photoLike(32, 32), folder / "photo.png");
    const std::string original = test::readFile(source.url);
    // The folder has to exist for the path through "sub/.." to resolve to the source.
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_directory_symlink(folder.path(), folder / "link");
    // A hard link is a second name for the same file. Tidying up or resolving the path cannot
    // reveal that; only the identity of the file on disk can.
    std::filesystem::create_hard_link(source.url, folder / "hard.png");

    for (const std::filesystem::path& destination :
         {source.url, folder / "sub" / ".." / "photo.png", folder / "." / "photo.png",
          folder / "link" / "photo.png", folder / "hard.png"}) {
        Export job;
        EXPECT_EQ(errorOf([&] { job.run(source, destination); }), WatermarkError::originalFile)
            << destination;
        // The refusal comes before any progress is reported.
        EXPECT_TRUE(job.progress.empty());
    }
    // Compares the bytes, so a source that was rewritten under its own name would be noticed too.
    EXPECT_EQ(test::readFile(source.url), original);

    // Invalid settings are reported first, even for the source's own path.
    Export invalid;
    // Text made of spaces alone counts as no text.
    invalid.settings.text = "   ";
    EXPECT_EQ(errorOf([&] { invalid.run(source, source.url); }), WatermarkError::invalidSettings);
}

TEST(EngineExport, FailureOrCancellationLeavesTheDestinationAsItWas) {
    TemporaryDirectory folder;
    SourceDocument source = pdfSource(folder / "two.pdf", pagesOfA4(2));
    // The placeholder is not a PDF, so any write to the destination would show in the comparison
    // below.
    test::writeFile(folder / "existing.pdf", "keep me");

    Export cancelled;
    // The stop is requested before the export starts, so the token is already set when the engine
    // first looks at it.
    cancelled.stop.request_stop();
    EXPECT_THROW(cancelled.run(source, folder / "existing.pdf"), CancellationError);

    Export signedJob;
    // A signed document can still be opened and inspected; the refusal comes from the export.
    SourceDocument signedSource = pdfSource(folder / "signed.pdf", signedCopy(pagesOfA4(2)));
    EXPECT_EQ(errorOf([&] { signedJob.run(signedSource, folder / "existing.pdf"); }),
              WatermarkError::signedPDF);

    EXPECT_EQ(test::readFile(folder / "existing.pdf"), "keep me");
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        left.push_back(entry.path().filename());
    // The three files are two.pdf, existing.pdf and signed.pdf, all made by the test itself.
    EXPECT_EQ(left.size(), 3u) << "no temporary file is left";
}

// A 32 × 32 PNG with alpha whose pixel data is split over two IDAT chunks, the second
// with a wrong checksum: the lower rows cannot be decoded.
std::string pngDamagedInItsSecondChunk() {
    // The added band is an alpha channel with the value 255, fully opaque.
    std::string png = encode(test::photoLike(32, 32).bandjoin_const({255}), "image/png");
    // A PNG chunk is a four-byte length, a four-byte type, the data and a four-byte checksum. The
    // search finds the type, so the chunk begins four bytes earlier.
    const std::size_t start = png.find("IDAT") - 4;
    std::uint32_t length = 0;
    // The length is stored with its highest byte first: the bytes 0, 0, 1, 44 give 1 × 256 + 44 =
    // 300. The cast to unsigned char keeps bytes above 127 from being extended with sign bits.
    for (std::size_t index = 0; index < 4; ++index)
        length = length << 8 | static_cast<unsigned char>(png[start + index]);
    // Eight bytes skip the length and the type. The data is copied out here, before the string is
    // changed.
    const std::string data = png.substr(start + 8, length);
    std::string second = test::pngChunk("IDAT", data.substr(data.size() / 2));
    // The last byte of a chunk belongs to its checksum, so flipping one bit there leaves the data
    // intact but makes the check fail. A PNG decoder joins the data of consecutive IDAT chunks, so
    // cutting it at any byte is allowed.
    second.back() = static_cast<char>(second.back() ^ 1);
    // Twelve bytes of length, type and checksum surround the data, so this replaces exactly the
    // one old chunk with the two new ones.
    return png.replace(start, 12 + std::size_t{length},
                       test::pngChunk("IDAT", data.substr(0, data.size() / 2)) + second);
}

// libvips' worker threads for as long as the object lives.
struct VipsWorkers {
    // Member initialisers run before the constructor's body, so this holds the count from before
    // the change. The setting belongs to the whole process, and the destructor puts it back for
    // the tests that follow.
    int before = vips_concurrency_get();
    explicit VipsWorkers(int count) { vips_concurrency_set(count); }
    ~VipsWorkers() { vips_concurrency_set(before); }
};

// The strip that fails is the last one the encoder asks for, where libvips' thread pool can
// lose a worker's failure; more workers than cores make that show more often.
TEST(EngineExport, APictureDamagedPartwayFailsEveryTime) {
    TemporaryDirectory folder;
    test::writeFile(folder / "damaged.png", pngDamagedInItsSecondChunk());
    // Inspecting succeeds although the pixels are damaged; the failure appears only when the
    // export decodes them.
    SourceDocument source = WatermarkEngine::inspect(folder / "damaged.png");
    VipsWorkers workers(8);
    // Whether a worker's failure gets lost depends on thread timing, so one good run would prove
    // little.
    for (int run = 0; run < 50; ++run) {
        Export job;
        EXPECT_EQ(errorOf([&] { job.run(source, folder / "copy.png"); }),
                  WatermarkError::unreadable)
            << "run " << run;
        // Stops at the first leftover copy, since the file would still be there in the later runs
        // and blur which run wrote it.
        ASSERT_FALSE(std::filesystem::exists(folder / "copy.png")) << "run " << run;
    }
}

TEST(EngineBatch, NamesCopiesWithoutCollisions) {
    TemporaryDirectory sources, out;
    SourceDocument photo = test::saved(test::photoLike(16, 16), sources / "photo.png");
    SourceDocument a = test::saved(test::photoLike(16, 16), sources / "a.png");
    SourceDocument aTiff = test::saved(test::photoLike(16, 16), sources / "a.tiff");
    SourceDocument report = pdfSource(sources / "report.final.pdf", pagesOfA4(1));

    Export job;
    job.format = ImageFormat::png;
    // The same source goes into the same folder three times. The first copy gets the plain name
    // and numbering then starts at 2, so a copy from an earlier batch is not overwritten.
    EXPECT_EQ(job.batch({photo}, out.path()).files,
              std::vector<std::filesystem::path>{out / "photo_watermarked.png"});
    EXPECT_EQ(job.batch({photo}, out.path()).files,
              std::vector<std::filesystem::path>{out / "photo_watermarked 2.png"});
    EXPECT_EQ(job.batch({photo}, out.path()).files,
              std::vector<std::filesystem::path>{out / "photo_watermarked 3.png"});

    // Both pictures become PNG files, so a.png and a.tiff want the same name within one batch, and
    // the one listed first gets it. Only the last extension is removed, which keeps
    // "report.final", and the PDF stays a PDF although the picture format is set to PNG.
    BatchExportResult result = job.batch({a, aTiff, report}, out.path());
    EXPECT_EQ(result.files, (std::vector<std::filesystem::path>{
                                out / "a_watermarked.png", out / "a_watermarked 2.png",
                                out / "report.final_watermarked.pdf"}));
    EXPECT_TRUE(result.failures.empty());
    EXPECT_FALSE(result.cancelled);
}

TEST(EngineBatch, AFailingSourceAddsALineAndTheBatchGoesOn) {
    // The failure lines contain localised text, so the language is fixed before any of them is
    // made.
    ASSERT_TRUE(PreferencesStore::standard().setString("appLanguage", "en"));
    TemporaryDirectory sources, out;
    SourceDocument first = pdfSource(sources / "first.pdf", pagesOfA4(1));
    SourceDocument scan = pdfSource(sources / "scan.pdf", signedCopy(pagesOfA4(2)));
    SourceDocument photo = test::saved(test::photoLike(16, 16), sources / "photo.jpg");

    Export job;
    BatchExportResult result = job.batch({first, scan, photo}, out.path());
    EXPECT_EQ(result.files, (std::vector<std::filesystem::path>{out / "first_watermarked.pdf",
                                                                out / "photo_watermarked.jpg"}));
    ASSERT_EQ(result.failures.size(), 1u);
    // A failure line is the file's name, a full-width colon and the localised description of the
    // error.
    EXPECT_EQ(result.failures[0], "scan.pdf：" + errorDescription(WatermarkError::signedPDF));
    EXPECT_FALSE(result.cancelled);
    // first.pdf: its page (done counts no further); scan.pdf: refused on its first page;
    // photo.jpg: its bytes, then written, which is the end: the value only grows, and 1 comes
    // once.
    const double third = 1.0 / 3, twoThirds = 2.0 / 3;
    // Three sources have a third each. The refused scan.pdf writes nothing but still uses up its
    // share, so the value moves on to two thirds and the batch can end at 1.
    EXPECT_EQ(job.progress, (std::vector<double>{third, twoThirds, 1.0}));
    EXPECT_TRUE(std::filesystem::exists(out / "first_watermarked.pdf"));
    EXPECT_FALSE(std::filesystem::exists(out / "scan_watermarked.pdf"));

    // Empty list: nothing happens at all.
    Export empty;
    EXPECT_EQ(empty.batch({}, out.path()), BatchExportResult{});
    EXPECT_TRUE(empty.progress.empty());
}

TEST(EngineBatch, CancellingTheSecondOfFiveKeepsTheFirst) {
    TemporaryDirectory sources, out;
    std::vector<SourceDocument> documents;
    for (int index = 1; index <= 5; ++index)
        documents.push_back(
            pdfSource(sources / ("doc" + std::to_string(index) + ".pdf"), pagesOfA4(2)));

    Export job;
    // The first page of the second document reports 0.3: stop there, so the stamping stops
    // before its second page.
    BatchExportResult result = job.batch(documents, out.path(), [&](double value) {
        // Ten pages in all make each page worth 0.1: the first document ends at 0.2 and the next
        // page reports 0.3. The bounds lie well to either side of 0.3, so rounding in that value
        // does not matter, and the end of the first document does not trigger the stop.
        if (value > 0.2 && value < 0.4)
            job.stop.request_stop();
    });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.files, std::vector<std::filesystem::path>{out / "doc1_watermarked.pdf"});
    // The document that was interrupted is not reported as a failure; the cancelled flag alone
    // tells of it.
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(std::filesystem::exists(out / "doc1_watermarked.pdf"));
    EXPECT_FALSE(std::filesystem::exists(out / "doc2_watermarked.pdf"));
    // Counts the entries in the folder, so a temporary file left by the second document would show
    // up as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// A file's bytes with the document identifier of a PDF blanked out: qpdf makes its second
// half from the time of writing.
std::string withoutIdentifier(std::string bytes) {
    // Searches from the end because the trailer comes last. Bytes without the key, such as those
    // of the pictures, come back unchanged.
    const std::size_t at = bytes.rfind("/ID [");
    if (at != std::string::npos) {
        const std::size_t end = bytes.find(']', at);
        // Blanks overwrite the identifier instead of removing it, so the length stays the same and
        // a difference in file size would still be seen.
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(end), ' ');
    }
    return bytes;
}

// What the batch wrote into `folder`: each file's name and bytes.
std::map<std::string, std::string> contentOf(const std::filesystem::path& folder) {
    // A directory is listed in no particular order; the map sorts by name, so two folders can be
    // compared directly.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = withoutIdentifier(test::readFile(entry.path()));
    return files;
}

// Names, bytes, failures and progress do not depend on how many sources run at once.
TEST(EngineBatch, ResultsDoNotDependOnTheNumberOfJobs) {
    ASSERT_TRUE(PreferencesStore::standard().setString("appLanguage", "en"));
    TemporaryDirectory sources;
    std::vector<SourceDocument> documents;
    for (const char* name : {"photo.jpg", "graphic.png", "scan.tiff", "old.bmp", "icon.gif",
                             "web.webp", "phone.heic"}) {
        // Whether HEIC can be written depends on the libvips installation. The number of documents
        // therefore varies, and the checks below count from documents.size() or from the end of
        // the list.
        if (std::string(name) == "phone.heic" && !canWrite("image/heic"))
            continue;
        // The width grows with the list, 48 for photo.jpg, 49 for graphic.png and so on, so copies
        // that swapped their contents would not have equal bytes.
        documents.push_back(test::saved(
            test::photoLike(48 + static_cast<int>(documents.size()), 40), sources / name));
    }
    documents.push_back(pdfSource(sources / "report.pdf", pagesOfA4(3)));
    documents.push_back(pdfSource(sources / "signed.pdf", signedCopy(pagesOfA4(1))));
    // Two sources of one name, from different folders, and one more document after them.
    std::filesystem::create_directory(sources / "one");
    std::filesystem::create_directory(sources / "two");
    documents.push_back(test::saved(test::photoLike(30, 20), sources / "one" / "a.jpg"));
    documents.push_back(test::saved(test::photoLike(20, 30), sources / "two" / "a.jpg"));
    documents.push_back(pdfSource(sources / "letter.pdf", pagesOfA4(2)));

    TemporaryDirectory oneByOne, together;
    Export first;
    BatchExportResult sequential = first.batch(documents, oneByOne.path());
    Export second;
    // Four sources at once; the first job keeps the default of one after the other.
    second.concurrency = {4, 0};
    BatchExportResult parallel = second.batch(documents, together.path());

    // Each source but signed.pdf yields a copy. Asserting both sizes first keeps the indexing
    // below within bounds.
    ASSERT_EQ(sequential.files.size(), documents.size() - 1);
    ASSERT_EQ(parallel.files.size(), sequential.files.size());
    for (std::size_t index = 0; index < sequential.files.size(); ++index)
        EXPECT_EQ(parallel.files[index].filename(), sequential.files[index].filename());
    // Counted from the end, letter.pdf is last and the two a.jpg files stand before it. The one
    // listed first gets the plain name, even if the other is finished sooner in the parallel run.
    EXPECT_EQ(sequential.files[sequential.files.size() - 3].filename(), "a_watermarked.jpg");
    EXPECT_EQ(sequential.files[sequential.files.size() - 2].filename(), "a_watermarked 2.jpg");
    EXPECT_EQ(parallel.failures, sequential.failures);
    ASSERT_EQ(parallel.failures.size(), 1u);
    EXPECT_TRUE(parallel.failures[0].starts_with("signed.pdf："));
    EXPECT_FALSE(parallel.cancelled);
    // The list of paths has been compared already; this compares what is really in the two
    // folders, names and bytes alike.
    EXPECT_EQ(contentOf(together.path()), contentOf(oneByOne.path()));

    for (const std::vector<double>* progress : {&first.progress, &second.progress}) {
        EXPECT_TRUE(std::is_sorted(progress->begin(), progress->end()));
        // Sorted and without equal neighbours means strictly rising. The two lists are not
        // compared with each other; each only has to rise and to reach 1.0 once, at its end.
        EXPECT_EQ(std::adjacent_find(progress->begin(), progress->end()), progress->end());
        EXPECT_EQ(std::count(progress->begin(), progress->end(), 1.0), 1);
        EXPECT_EQ(progress->back(), 1.0);
    }
}

// A stop in the middle of a parallel batch ends every source under way; the copies made
// are kept whole, nothing partial or temporary is left, and the list says what was written.
TEST(EngineBatch, CancellingAParallelBatchKeepsWholeCopiesOnly) {
    TemporaryDirectory sources, out;
    std::vector<SourceDocument> documents;
    for (int index = 1; index <= 8; ++index)
        documents.push_back(
            pdfSource(sources / ("doc" + std::to_string(index) + ".pdf"), pagesOfA4(40)));
    Export job;
    job.concurrency = {4, 0};
    BatchExportResult result = job.batch(documents, out.path(), [&](double value) {
        // Eight documents of 40 pages make 320 steps, so the limit is passed at about page 97,
        // while the first four documents together have 160 pages. The stop therefore falls while
        // sources are still under way. Requesting it again on later values has no effect.
        if (value > 0.3)
            job.stop.request_stop();
    });
    EXPECT_TRUE(result.cancelled);
    EXPECT_LT(result.files.size(), documents.size());
    // Sources that were stopped are not failures, just as in the sequential case.
    EXPECT_TRUE(result.failures.empty());
    // Sets are compared because the directory listing has no fixed order.
    std::set<std::filesystem::path> listed(result.files.begin(), result.files.end());
    std::set<std::filesystem::path> present;
    for (const auto& entry : std::filesystem::directory_iterator(out.path()))
        present.insert(entry.path());
    EXPECT_EQ(present, listed) << "no partial or temporary file";
    for (const std::filesystem::path& file : result.files) {
        // A complete page count and no warning from qpdf show that a listed copy was finished and
        // not cut off by the stop.
        test::ParsedPDF copy(test::readFile(file));
        EXPECT_EQ(copy.pages().size(), 40u) << file;
        EXPECT_FALSE(copy.pdf().anyWarnings()) << file;
    }
}

TEST(EngineBatch, AFolderThatCannotBeWrittenFailsEverySource) {
    ASSERT_TRUE(PreferencesStore::standard().setString("appLanguage", "en"));
    TemporaryDirectory sources;
    SourceDocument one = test::saved(test::photoLike(16, 16), sources / "one.png");
    SourceDocument two = pdfSource(sources / "two.pdf", pagesOfA4(1));
    Export job;
    // The folder is not created beforehand. The batch does not throw but reports one failure for
    // each source.
    BatchExportResult result = job.batch({one, two}, sources / "missing");
    EXPECT_TRUE(result.files.empty());
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_TRUE(result.failures[0].starts_with("one.png：")) << result.failures[0];
    // The system's own reason has to reach the user's line, not just the fact that writing failed.
    EXPECT_NE(result.failures[0].find("No such file or directory"), std::string::npos)
        << result.failures[0];
    EXPECT_TRUE(result.failures[1].starts_with("two.pdf：")) << result.failures[1];
    // Failed sources count as finished, so progress reaches the end although nothing was written.
    EXPECT_EQ(job.progress.back(), 1.0);
}

TEST(EnginePreview, PdfPagesAndTheirErrors) {
    TemporaryDirectory folder;
    SourceDocument landscape =
        pdfSource(folder / "wide.pdf", test::cairoPDF({{842, 595}, {595, 842}}));

    const WatermarkSettings single = test::singleL();

    std::string png = WatermarkEngine::preview(landscape, 0, single, false, {}, ImageFormat::png);
    vips::VImage picture = test::decoded(png);
    EXPECT_EQ(picture.width(), 1500);
    // The longer side is scaled to 1500 pixels: 595 × 1500 / 842 is 1059.98, rounded to 1060.
    EXPECT_EQ(picture.height(), 1060);
    // The watermark sits in the lower-left corner as displayed: dark ink near the bottom left,
    // none near the top right.
    vips::VImage luminance = picture.extract_band(0);
    // Image rows count from the top, so the lower-left square of 300 pixels begins at row 760. The
    // minimum is the darkest sample in it, and a single inked pixel is enough to lower it.
    double bottomLeft = luminance.crop(0, 1060 - 300, 300, 300).min();
    double topRight = luminance.crop(1500 - 300, 0, 300, 300).min();
    EXPECT_LT(bottomLeft, 64);
    EXPECT_GT(topRight, 200);

    std::string original =
        WatermarkEngine::preview(landscape, 0, single, true, {}, ImageFormat::png);
    // The same corner with the flag for the original set: the dark ink found above thus comes from
    // the watermark and not from the page.
    EXPECT_GT(test::decoded(original).extract_band(0).crop(0, 1060 - 300, 300, 300).min(), 200)
        << "the page itself has no ink there";

    // The second page is upright, so here the height is the side that becomes 1500.
    EXPECT_EQ(
        test::decoded(WatermarkEngine::preview(landscape, 1, single, false, {}, ImageFormat::png))
            .height(),
        1500);
    // Pages count from 0, so in a document of two pages index 2 is the first one past the end.
    EXPECT_EQ(errorOf([&] { WatermarkEngine::preview(landscape, 2, single, false, {}, {}); }),
              WatermarkError::invalidPage);
    EXPECT_EQ(errorOf([&] { WatermarkEngine::preview(landscape, -1, single, false, {}, {}); }),
              WatermarkError::invalidPage);

    test::writeFile(folder / "locked.pdf", test::encryptedPDF(pagesOfA4(1), "secret", true, true));
    // The copy keeps what inspect found out about the landscape file while its path leads to the
    // locked one. The error must therefore come from the preview opening the file itself.
    SourceDocument locked = landscape;
    locked.url = folder / "locked.pdf";
    EXPECT_EQ(errorOf([&] { WatermarkEngine::preview(locked, 0, single, false, {}, {}); }),
              WatermarkError::lockedPDF);

    WatermarkSettings invalid = single;
    invalid.text = "";
    EXPECT_NO_THROW(WatermarkEngine::preview(landscape, 0, invalid, false, {}, {}))
        << "a PDF page shows without a watermark";
}

// A 400 × 300 page of colour blocks (red, green, blue, yellow, a mid grey and black) on
// white, as Cairo writes it.
std::string colourBlocks() {
    std::string bytes;
    // A lambda without captures converts to the plain function pointer that Cairo expects; the
    // string to append to comes in through the closure argument.
    cairo_write_func_t append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    CairoSurface surface(cairo_pdf_surface_create_for_stream(append, &bytes, 400, 300));
    CairoContext context(cairo_create(surface.get()));
    const double colours[][3] = {{1, 0, 0}, {0, 1, 0},       {0, 0, 1},
                                 {1, 1, 0}, {0.5, 0.5, 0.5}, {0, 0, 0}};
    for (int index = 0; index < 6; ++index) {
        cairo_set_source_rgb(context.get(), colours[index][0], colours[index][1],
                             colours[index][2]);
        // Blocks 50 points wide at a distance of 60: the first spans 20 to 70 and the sixth 320 to
        // 370, which fits the page of 400. All run from 40 to 240 points, measured from the top as
        // Cairo does.
        cairo_rectangle(context.get(), 20 + 60 * index, 40, 50, 200);
        cairo_fill(context.get());
    }
    context.reset();
    // Finishing the surface writes the rest of the PDF through the callback, so the bytes are
    // complete only from here on. The context is released first because it still refers to the
    // surface.
    cairo_surface_finish(surface.get());
    EXPECT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
    return bytes;
}

// Page `index` of the PDF at `file` as poppler itself draws it on white at `width` ×
// `height` pixels: 8-bit RGB samples, row by row, read out of Cairo's pixel words here rather
// than by the code under test.
std::vector<unsigned char> popplerRendering(const std::filesystem::path& file, int index, int width,
                                            int height) {
    // g_filename_to_uri accepts absolute paths only, so the file must not be given relative to the
    // working directory.
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    EXPECT_NE(document, nullptr);
    PopplerPage* page = poppler_document_get_page(document, index);
    double pageWidth = 0, pageHeight = 0;
    poppler_page_get_size(page, &pageWidth, &pageHeight);
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    CairoContext context(cairo_create(surface.get()));
    // A new RGB24 surface is black and poppler draws only the page's content, so the paper has to
    // be painted first.
    cairo_set_source_rgb(context.get(), 1, 1, 1);
    cairo_paint(context.get());
    // Each axis is scaled by itself so that the page fills the requested size; 400 × 300 points at
    // 1500 × 1125 pixels gives 3.75 for both.
    cairo_scale(context.get(), width / pageWidth, height / pageHeight);
    poppler_page_render(page, context.get());
    context.reset();
    // Drawing may still be pending until the flush, and the pixel memory must not be read before
    // it.
    cairo_surface_flush(surface.get());
    g_object_unref(page);
    g_object_unref(document);

    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<size_t>(width) * height * 3);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Rows may be padded, so the step from one row to the next is the stride and not width × 4.
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // RGB24 stores each pixel as a 32-bit number in the machine's own byte order, with red
            // in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Taking the whole word and
            // shifting it gives the right colours in either byte order; 0x00FF0000 becomes 255, 0,
            // 0.
            uint32_t word = 0;
            std::memcpy(&word, data + y * stride + x * 4, 4);
            rgb.push_back(static_cast<unsigned char>(word >> 16));
            rgb.push_back(static_cast<unsigned char>(word >> 8));
            rgb.push_back(static_cast<unsigned char>(word));
        }
    return rgb;
}

TEST(EnginePreview, PdfPageIsOpaqueAndHasPopplersColours) {
    TemporaryDirectory folder;
    SourceDocument source = pdfSource(folder / "colours.pdf", colourBlocks());
    vips::VImage preview =
        test::decoded(WatermarkEngine::preview(source, 0, visibleSettings(), true, {}, {}));
    // The longer side of 400 points becomes 1500 pixels, a factor of 3.75, so 300 points become
    // 1125.
    const int width = 1500, height = 1125;
    ASSERT_EQ(test::sizeOf(preview), (Size{width, height}));
    ASSERT_GE(preview.bands(), 3);
    // An alpha band is optional in the preview, but if there is one its smallest value must
    // already be 255.
    if (preview.bands() == 4) {
        EXPECT_EQ(preview.extract_band(3).min(), 255) << "every pixel is opaque";
    }

    const std::vector<unsigned char> reference = popplerRendering(source.url, 0, width, height);
    // The blocks really are coloured, so that the comparison below means something: the
    // middle of the red block.
    const std::size_t red = (std::size_t{525} * width + 168) * 3;
    // The middle of the red block is at (45, 140) points, which is pixel (168, 525) at 3.75 pixels
    // per point; three samples per pixel turn that into the index used here.
    EXPECT_EQ(std::vector<int>(reference.begin() + red, reference.begin() + red + 3),
              (std::vector<int>{255, 0, 0}));

    // write_to_memory returns memory that the caller must release with g_free, hence the deleter.
    // Three bands are taken so that a possible alpha band does not shift the samples against the
    // reference.
    std::size_t length = 0;
    std::unique_ptr<void, decltype(&g_free)> pixels(
        preview.extract_band(0, vips::VImage::option()->set("n", 3)).write_to_memory(&length),
        &g_free);
    // Equal lengths are required before the loop reads both buffers with the same index.
    ASSERT_EQ(length, reference.size());
    const auto* samples = static_cast<const unsigned char*>(pixels.get());
    int largest[3] = {0, 0, 0};
    // The index modulo 3 is the colour band. Both samples are promoted to int before the
    // subtraction, so a negative difference is handled correctly by abs.
    for (std::size_t at = 0; at < length; ++at)
        largest[at % 3] = std::max(largest[at % 3], std::abs(samples[at] - reference[at]));
    // Two levels leave room for rounding, while swapped red and blue would differ by 255 in the
    // coloured blocks.
    for (int band = 0; band < 3; ++band)
        EXPECT_LE(largest[band], 2) << "band " << band;
}

TEST(EnginePreview, PagesThatThePageTreeHoldsDirectlyAreShownLikeAnyOther) {
    TemporaryDirectory folder;
    // Two pages, 200 × 300 and 300 × 200 points, each with a red square at (10, 10).
    const std::string square = "1 0 0 rg 10 10 100 100 re f";
    const std::string content =
        "<< /Length " + std::to_string(square.size()) + " >>\nstream\n" + square + "\nendstream";
    // Neither page names a /Parent, so it can be reached only from the tree above it. Both share
    // the content stream, object 2, which stays in second place in each case's list.
    const std::string portrait = "<< /Type /Page /MediaBox [0 0 200 300] /Contents 2 0 R >>";
    const std::string landscape = "<< /Type /Page /MediaBox [0 0 300 200] /Contents 2 0 R >>";
    struct Case {
        const char* name;
        std::vector<std::string> objects; // object 2 is the content stream
    };
    const std::vector<Case> cases{
        {"the root node held in the catalog",
         {"<< /Type /Catalog /Pages << /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >> >>", content,
          portrait, landscape}},
        {"an inner node held in its parent",
         {"<< /Type /Catalog /Pages 3 0 R >>", content,
          "<< /Type /Pages /Count 2 /Kids [<< /Type /Pages /Count 2 /Kids [4 0 R 5 0 R] >>] >>",
          portrait, landscape}},
        // qpdf turns them into objects of their own, losing nothing.
        {"pages held in their parent",
         {"<< /Type /Catalog /Pages 3 0 R >>", content,
          "<< /Type /Pages /Count 2 /Kids [" + portrait + " " + landscape + "] >>"}},
    };
    for (const Case& tree : cases) {
        SCOPED_TRACE(tree.name);
        SourceDocument source = pdfSource(folder / "tree.pdf", test::pdfFromObjects(tree.objects));
        // The loop below asks for pages 0 and 1, so a wrong count ends the test here.
        ASSERT_EQ(source.pageCount, 2);
        for (int page = 0; page < 2; ++page) {
            vips::VImage preview = test::decoded(
                WatermarkEngine::preview(source, page, visibleSettings(), true, {}, {}));
            // 1500 pixels for the longer side of 300 points is 5 pixels per point, so the side of
            // 200 points becomes 1000.
            EXPECT_EQ(test::sizeOf(preview), page == 0 ? (Size{1000, 1500}) : (Size{1500, 1000}));
            // The square's middle, 60 points from the lower-left corner, 5 pixels per point.
            EXPECT_EQ(test::at(preview, 300, preview.height() - 300),
                      (std::vector<double>{255, 0, 0}));
        }
        EXPECT_EQ(errorOf([&] { WatermarkEngine::preview(source, 2, {}, true, {}, {}); }),
                  WatermarkError::invalidPage);
        // Stamping has to write to the same pages that the preview only reads; the check is that
        // it does not throw for any shape of the tree.
        EXPECT_NO_THROW(Export().run(source, folder / "stamped.pdf"));
    }
}

TEST(EnginePreview, ImagesShowTheExportOrTheUprightOriginal) {
    TemporaryDirectory folder;
    // Stored 3000 × 2000 and turned by its orientation tag: 2000 × 3000 as displayed.
    SourceDocument tall =
        test::saved(test::photoLike(3000, 2000), folder / "tall.jpg", "[strip=false]");
    vips::VImage tagged = vips::VImage::new_from_file(tall.url.c_str());
    // libvips may share an image with its operation cache, so metadata is changed on a copy.
    tagged = tagged.copy();
    tagged.set("orientation", 6);
    // Saved under a new name because libvips loads lazily and may still be reading pixels from
    // tall.jpg while it writes.
    tall = test::saved(tagged, folder / "tall6.jpg");
    ASSERT_EQ(tall.size, (Size{2000, 3000}));

    vips::VImage original =
        test::decoded(WatermarkEngine::preview(tall, 0, visibleSettings(), true, {}, {}));
    // The upright picture of 2000 × 3000 is halved so that its longer side is 1500; a preview that
    // ignored the tag would be lying on its side.
    EXPECT_EQ(test::sizeOf(original), (Size{1000, 1500}));

    ImageExportOptions turned;
    // One quarter turn on top of the upright picture swaps the sides, giving 1500 × 1000 instead
    // of 1000 × 1500.
    turned.quarterTurns = 1;
    vips::VImage exported = test::decoded(
        WatermarkEngine::preview(tall, 0, visibleSettings(), false, turned, ImageFormat::jpeg));
    EXPECT_EQ(test::sizeOf(exported), (Size{1500, 1000}));

    WatermarkSettings invalid = visibleSettings();
    invalid.text = " ";
    // Unlike a PDF page, a picture is not shown without its watermark when the settings are
    // invalid; the preview fails. With the flag for the original set, the same settings do no
    // harm.
    EXPECT_EQ(errorOf([&] { WatermarkEngine::preview(tall, 0, invalid, false, {}, {}); }),
              WatermarkError::invalidSettings);
    EXPECT_NO_THROW(WatermarkEngine::preview(tall, 0, invalid, true, {}, {}));
}

} // namespace
} // namespace quillary

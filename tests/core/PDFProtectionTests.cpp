// Protected PDF copies: every choice of open password and of permissions, read back with qpdf
// (the encryption and the permissions), opened with and without the password, and read by
// poppler with it; lossless optimisation and the page mode with protection; the passwords
// generated for copies.

#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/ledger/CopyLedger.h"
#include "core/pdf/PDFOptimizer.h"
#include "core/pdf/PDFProtection.h"
#include "core/platform/CairoHandles.h"
#include "core/support/Passwords.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/core/PDFTestDocuments.h"
#include "tests/support/TemporaryDirectory.h"

#include <cairo-pdf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poppler.h>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace quillary {
namespace {

using test::TemporaryDirectory;

// Drawn by textPDF and searched for in what poppler reads, to show that a copy's page content
// survived.
constexpr const char* bodyText = "Quarterly figures";

// Cairo calls this with one piece of the PDF after another, and `closure` is the address of the
// receiving string. The length is passed on because PDF data may contain NUL bytes; a status other
// than success would put the surface in an error state.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A PDF of `pages` A4 pages holding the text bodyText, which poppler reads back.
std::string textPDF(int pages) {
    // Declared outside the block so that it outlives the surface, which writes into it until it is
    // finished.
    std::string bytes;
    {
        CairoSurface surface(cairo_pdf_surface_create_for_stream(appendBytes, &bytes, 595, 842));
        CairoContext context(cairo_create(surface.get()));
        for (int page = 0; page < pages; ++page) {
            cairo_select_font_face(context.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                   CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(context.get(), 24);
            cairo_move_to(context.get(), 72, 120);
            cairo_show_text(context.get(), bodyText);
            cairo_show_page(context.get());
        }
        // The context goes first, since nothing may be drawn once the surface is finished.
        // Finishing writes the end of the PDF through appendBytes, so `bytes` is complete only
        // after it.
        context.reset();
        cairo_surface_finish(surface.get());
    }
    return bytes;
}

// Writes the PDF to `file` and inspects it there, so `file` must lie in a folder that lives as
// long as the test uses the source.
SourceDocument textSource(const std::filesystem::path& file, int pages = 1) {
    test::writeFile(file, textPDF(pages));
    return WatermarkEngine::inspect(file);
}

// What qpdf reads of a copy opened with `password`.
struct Opened {
    // The numbers stay 0 when the file is not encrypted, so a test that expects revision 6 also
    // proves that there is encryption.
    int revision = 0;
    int version = 0;
    bool aes256 = false;
    bool ownerMatched = false;
    PDFPermissions permissions;
};

Opened openedWith(const std::string& bytes, const std::string& password) {
    QPDF pdf;
    // Set before parsing, because warnings are otherwise printed while the file is being read.
    pdf.setSuppressWarnings(true);
    // A password that does not fit makes qpdf throw here, which fails the calling test instead of
    // returning an empty result.
    pdf.processMemoryFile("copy", bytes.data(), bytes.size(), password.c_str());
    Opened opened;
    int permissionBits = 0;
    QPDF::encryption_method_e streams{}, strings{}, files{};
    // An unencrypted file returns the defaults. Its permissions then equal PDFPermissions(), so a
    // check of permissions alone would not notice missing encryption.
    if (!pdf.isEncrypted(opened.revision, permissionBits, opened.version, streams, strings, files))
        return opened;
    // Both strings and streams must use the AES-256 method; one of them left weaker gives false.
    opened.aes256 = streams == QPDF::e_aesv3 && strings == QPDF::e_aesv3;
    // qpdf tries the given password both as the owner's and as the user's, and this tells whether
    // it was the owner's.
    opened.ownerMatched = pdf.ownerPasswordMatched();
    PDFPermissions& allowed = opened.permissions;
    // High resolution is asked first, because a file that allows it allows low resolution as well.
    // Asked the other way round, full printing would be reported as low.
    allowed.print = pdf.allowPrintHighRes()  ? PrintPermission::full
                    : pdf.allowPrintLowRes() ? PrintPermission::lowResolution
                                             : PrintPermission::none;
    allowed.copy = pdf.allowExtractAll();
    allowed.edit = pdf.allowModifyOther();
    allowed.comment = pdf.allowModifyAnnotation();
    allowed.forms = pdf.allowModifyForm();
    allowed.assemble = pdf.allowModifyAssembly();
    allowed.accessibility = pdf.allowAccessibility();
    return opened;
}

// Tells whether qpdf accepts `password`, where an empty one means that the file opens without
// being asked for any. The owner password counts as well. A damaged file also raises QPDFExc and
// gives false, so a false result is best paired with a successful opening, as the tests below do
// with the right password.
bool opensWith(const std::string& bytes, const std::string& password) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("copy", bytes.data(), bytes.size(), password.c_str());
        return true;
    } catch (const QPDFExc&) {
        return false;
    }
}

// Page 1's text and the /Contents of its annotations as poppler reads them with `password`;
// nothing when poppler cannot open the file with it.
struct PopplerReading {
    std::string text;
    std::vector<std::string> annotations;
};

// (From the file: poppler-glib 22.12's reading from memory crashes when it retries a password
// that is not Latin-1, as a UTF-8 password of this security handler often is.)
std::optional<PopplerReading> popplerRead(const std::filesystem::path& file,
                                          const std::string& password) {
    GError* error = nullptr;
    // GLib makes a URI only from an absolute path and returns null for a relative one, so `file`
    // has to be absolute.
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    // A null password tells poppler that none is given, which is how the tests ask whether a copy
    // opens freely.
    PopplerDocument* document =
        poppler_document_new_from_file(uri, password.empty() ? nullptr : password.c_str(), &error);
    g_free(uri);
    if (document == nullptr) {
        // The error belongs to the caller and is freed here. Its reason is dropped, so a wrong
        // password and an unreadable file both give nothing.
        g_clear_error(&error);
        return std::nullopt;
    }
    PopplerReading reading;
    // Poppler counts pages from 0, so this is page 1.
    PopplerPage* page = poppler_document_get_page(document, 0);
    gchar* text = poppler_page_get_text(page);
    // A std::string cannot be built from a null pointer, so a missing text becomes an empty one.
    reading.text = text ? text : "";
    g_free(text);
    GList* mapping = poppler_page_get_annot_mapping(page);
    for (GList* item = mapping; item != nullptr; item = item->next) {
        auto* annotation = static_cast<PopplerAnnotMapping*>(item->data);
        // The contents are a new string for the caller to free, whereas the annotation belongs to
        // the mapping and is released with it below.
        gchar* contents = poppler_annot_get_contents(annotation->annot);
        reading.annotations.emplace_back(contents ? contents : "");
        g_free(contents);
    }
    poppler_page_free_annot_mapping(mapping);
    g_object_unref(page);
    g_object_unref(document);
    return reading;
}

// Allows each kind of use but sets printing to low resolution. The default is full printing, so
// this is the set that covers the value in between.
PDFPermissions everything() {
    PDFPermissions all;
    all.print = PrintPermission::lowResolution;
    all.copy = all.edit = all.comment = all.forms = all.assemble = all.accessibility = true;
    return all;
}

// The defaults allow full printing and accessibility, so taking these two away leaves nothing
// allowed.
PDFPermissions nothing() {
    PDFPermissions none;
    none.print = PrintPermission::none;
    none.accessibility = false;
    return none;
}

struct ProtectionCase {
    OpenPasswordSource source;
    PDFPermissions permissions;
};

// The fixture holds no state; it only carries the pair of password source and permissions into the
// test.
class ProtectedCopies : public testing::TestWithParam<ProtectionCase> {};

TEST_P(ProtectedCopies, AreAes256WithTheirPasswordAndPermissions) {
    TemporaryDirectory folder, out;
    SourceDocument source = textSource(folder / "report.pdf");
    WatermarkSettings settings;
    settings.text = "{name} · confidential";
    PDFProtection protection;
    protection.enabled = true;
    protection.openPassword = GetParam().source;
    // Set for each source, though it should matter only for the shared one; in the other cases it
    // must not open the copy. The dash and the accented letters check that a password outside
    // ASCII works in both qpdf and poppler.
    protection.sharedPassword = "one for all — ünïcode";
    protection.permissions = GetParam().permissions;
    // One source and two recipients give two copies in the recipients' order. The loop below
    // relies on this, using one index for the files, the recipients and the generated passwords.
    const std::vector<Recipient> recipients{{"Alice", "alice@example.org", "alice-pw", 2},
                                            {"Bob", "", "bob pass word", 3}};

    BatchExportResult result = WatermarkEngine::exportBatch(
        {source}, out.path(), settings, ImageFormat::original, {}, PDFCompressionMode::standard, {},
        {}, {}, PDFWatermarkMode::annotation, recipients, protection);
    ASSERT_TRUE(result.failures.empty()) << result.failures.front();
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.protectedCopies, 2u);
    EXPECT_EQ(result.unprotectedPictures, 0u);
    // The list has one entry for each copy when passwords are generated, and is empty otherwise.
    EXPECT_EQ(result.generatedPasswords.size(),
              GetParam().source == OpenPasswordSource::generated ? 2u : 0u);

    for (std::size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(recipients[index].name);
        const std::string copy = test::readFile(result.files[index]);
        std::string password;
        switch (GetParam().source) {
        case OpenPasswordSource::none:
            // The password stays empty, and the copy must open with it while still being encrypted
            // and restricted.
            break;
        case OpenPasswordSource::shared:
            password = protection.sharedPassword;
            break;
        case OpenPasswordSource::recipients:
            password = recipients[index].password;
            break;
        case OpenPasswordSource::generated:
            password = result.generatedPasswords[index];
            EXPECT_TRUE(isUsablePassword(password));
            break;
        }

        const Opened opened = openedWith(copy, password);
        // Revision 6 with version 5 is the AES-256 form of PDF 2.0.
        EXPECT_EQ(opened.revision, 6);
        EXPECT_EQ(opened.version, 5);
        EXPECT_TRUE(opened.aes256);
        // A reader who opens the copy with its password, or with none, must not get the owner's
        // rights, since those would lift the restrictions.
        EXPECT_FALSE(opened.ownerMatched) << "the open password is not the owner password";
        // The PDF 2.0 security handler always allows extraction for accessibility.
        PDFPermissions expected = GetParam().permissions;
        // This changes only the case built from nothing(): it asks for no accessibility and is
        // read back with it.
        expected.accessibility = true;
        EXPECT_EQ(opened.permissions, expected) << permissionNames(opened.permissions);

        EXPECT_FALSE(opensWith(copy, "wrong"));
        // Opening without a password must work exactly when the case set none. The next line asks
        // poppler the same.
        EXPECT_EQ(opensWith(copy, ""), password.empty());
        EXPECT_EQ(popplerRead(result.files[index], "").has_value(), password.empty());
        std::optional<PopplerReading> reading = popplerRead(result.files[index], password);
        ASSERT_TRUE(reading.has_value());
        EXPECT_NE(reading->text.find(bodyText), std::string::npos) << reading->text;
        // {name} is filled in separately for each copy, so Alice's annotation reads "Alice ·
        // confidential". Comparing the whole list also shows that there is only one annotation.
        EXPECT_EQ(reading->annotations,
                  std::vector<std::string>{recipients[index].name + " · confidential"});

        // A generated password is kept with the copy's record; the user's own never are.
        const std::vector<CopyRecord> records =
            CopyLedger(CopyLedger::defaultLocation()).copiesSent(result.files[index].string());
        // The lookup goes by the copy's path, and one export must leave exactly one record for it.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().openPassword,
                  GetParam().source == OpenPasswordSource::generated ? password : std::string());
    }
    if (GetParam().source == OpenPasswordSource::generated) {
        // Two recipients of the same document must not be able to open each other's copies.
        EXPECT_NE(result.generatedPasswords[0], result.generatedPasswords[1]);
    }
}

// Crosses 4 password sources with 3 sets of permissions, which gives 12 cases.
std::vector<ProtectionCase> protectionCases() {
    std::vector<ProtectionCase> cases;
    for (OpenPasswordSource source :
         {OpenPasswordSource::none, OpenPasswordSource::shared, OpenPasswordSource::recipients,
          OpenPasswordSource::generated})
        for (const PDFPermissions& permissions : {PDFPermissions(), nothing(), everything()})
            cases.push_back({source, permissions});
    return cases;
}

std::string protectionCaseName(const testing::TestParamInfo<ProtectionCase>& info) {
    // Indexed by the enum's numeric value, so the names must keep the order in which
    // OpenPasswordSource declares its values. A value added there needs a name here.
    static const char* const sourceNames[] = {"NoOpenPassword", "Shared", "Recipients",
                                              "Generated"};
    const PDFPermissions& permissions = info.param.permissions;
    // googletest accepts only letters, digits and underscores in these names and needs them to be
    // unique. "Everything" is the fallback, so a fourth set of permissions would take that name
    // too and clash.
    return std::string(sourceNames[static_cast<int>(info.param.source)]) + "_" +
           (permissions == PDFPermissions() ? "Defaults"
            : permissions == nothing()      ? "Nothing"
                                            : "Everything");
}

INSTANTIATE_TEST_SUITE_P(OpenPasswordsAndPermissions, ProtectedCopies,
                         testing::ValuesIn(protectionCases()), protectionCaseName);

// Default permissions with a password made during the export. The tests can open such a copy only
// with the password that the export's result hands back.
PDFProtection generatedProtection() {
    PDFProtection protection;
    protection.enabled = true;
    protection.openPassword = OpenPasswordSource::generated;
    return protection;
}

TEST(ProtectedCopy, LosslessOptimisationKeepsTheProtection) {
    TemporaryDirectory folder;
    // Thirty pages give the optimiser many objects to pack. It returns its input unless the output
    // is smaller, and the check for object streams at the end needs its output to be the one used.
    SourceDocument source = textSource(folder / "long.pdf", 30);
    WatermarkSettings settings;
    settings.text = "Draft";
    ExportedCopy copy =
        WatermarkEngine::exportFile(source, folder / "lossless.pdf", settings,
                                    ImageFormat::original, {}, PDFCompressionMode::lossless, {}, {},
                                    PDFWatermarkMode::annotation, {}, generatedProtection());
    EXPECT_TRUE(copy.isProtected);
    ASSERT_TRUE(isUsablePassword(copy.generatedPassword));
    // The raw bytes can be searched for "/ObjStm" below because PDF encryption covers strings and
    // stream data, while the names in a stream's dictionary stay readable.
    const std::string bytes = test::readFile(folder / "lossless.pdf");
    const Opened opened = openedWith(bytes, copy.generatedPassword);
    EXPECT_EQ(opened.revision, 6);
    EXPECT_TRUE(opened.aes256);
    EXPECT_EQ(opened.permissions, PDFPermissions());
    EXPECT_FALSE(opensWith(bytes, ""));
    std::optional<PopplerReading> reading =
        popplerRead(folder / "lossless.pdf", copy.generatedPassword);
    ASSERT_TRUE(reading.has_value());
    EXPECT_NE(reading->text.find(bodyText), std::string::npos);
    EXPECT_EQ(reading->annotations, std::vector<std::string>{"Draft"});
    // The optimiser's object streams are kept through the encryption.
    EXPECT_NE(bytes.find("/ObjStm"), std::string::npos);
}

TEST(ProtectedCopy, PageModeDrawsTheWatermarkIntoTheEncryptedContent) {
    TemporaryDirectory folder;
    SourceDocument source = textSource(folder / "report.pdf");
    WatermarkSettings settings;
    settings.text = "Draft";
    PDFProtection protection;
    protection.enabled = true;
    protection.openPassword = OpenPasswordSource::shared;
    protection.sharedPassword = "page mode";
    ExportedCopy copy = WatermarkEngine::exportFile(
        source, folder / "page.pdf", settings, ImageFormat::original, {},
        PDFCompressionMode::standard, {}, {}, PDFWatermarkMode::page, {}, protection);
    EXPECT_TRUE(copy.isProtected);
    // The shared password came from the caller, so it is not reported back as a generated one.
    EXPECT_TRUE(copy.generatedPassword.empty());
    const std::string bytes = test::readFile(folder / "page.pdf");
    EXPECT_FALSE(opensWith(bytes, ""));
    EXPECT_EQ(openedWith(bytes, "page mode").revision, 6);
    QPDF pdf;
    // The file is opened with qpdf directly, because openedWith reports only the encryption and
    // this test has to look inside the page.
    pdf.processMemoryFile("copy", bytes.data(), bytes.size(), "page mode");
    QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().front();
    // /Resources may be inherited from the page tree, and getAttribute follows that inheritance
    // where a plain lookup on the page would not.
    EXPECT_TRUE(
        page.getAttribute("/Resources", false).getKey("/XObject").hasKey("/QuillaryWatermark0"));
    // In page mode the watermark is part of the page's drawing, so no annotation that a reader
    // could delete is left.
    EXPECT_FALSE(page.getObjectHandle().hasKey("/Annots"));
    std::optional<PopplerReading> reading = popplerRead(folder / "page.pdf", "page mode");
    ASSERT_TRUE(reading.has_value());
    EXPECT_NE(reading->text.find(bodyText), std::string::npos);
}

TEST(ProtectedCopy, TheOptimiserNeverSeesAPassword) {
    TemporaryDirectory folder;
    // A stand-in for the optimiser that writes down its arguments and environment, then
    // runs the real program.
    const std::filesystem::path tool = folder / "qpdf";
    // The arguments are written one to a line and the environment after them. `exec` then replaces
    // the shell with the qpdf found on the PATH, so the exit status and the output are those of
    // the real program.
    test::writeFile(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (folder / "arguments").string() +
                              "'\nenv > '" + (folder / "environment").string() +
                              "'\nexec qpdf \"$@\"\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);

    PDFEncryption encryption;
    // Both passwords are generated and differ, so finding either in the recorded text could not be
    // a coincidence, and the last checks can tell the two apart.
    encryption.openPassword = generatePassword();
    encryption.ownerPassword = generatePassword();
    const std::string stamped = textPDF(3);
    PDFBytes result = optimizeProtectedPDF(
        PDFBytes::copyOf({reinterpret_cast<const std::uint8_t*>(stamped.data()), stamped.size()}),
        encryption, {}, tool, folder.path());

    const std::string arguments = test::readFile(folder / "arguments");
    // Comes before the searches for the passwords, which would pass on an empty record if the tool
    // had not run.
    ASSERT_NE(arguments.find("--object-streams=generate"), std::string::npos) << "the tool ran";
    const std::string environment = test::readFile(folder / "environment");
    for (const std::string& password : {encryption.openPassword, encryption.ownerPassword}) {
        EXPECT_EQ(arguments.find(password), std::string::npos);
        EXPECT_EQ(environment.find(password), std::string::npos);
    }
    const std::string bytes(result.view());
    EXPECT_FALSE(opensWith(bytes, ""));
    EXPECT_EQ(openedWith(bytes, encryption.openPassword).revision, 6);
    // The result carries both passwords although neither was in the tool's arguments or
    // environment, so qpdf was not asked for the encryption in either of those ways.
    EXPECT_TRUE(openedWith(bytes, encryption.ownerPassword).ownerMatched);
}

TEST(ProtectedBatch, WritesPicturesAsUsualAndCountsThem) {
    TemporaryDirectory folder, out;
    SourceDocument pdf = textSource(folder / "report.pdf");
    SourceDocument photo = test::saved(test::photoLike(40, 30), folder / "photo.png");
    WatermarkSettings settings;
    settings.text = "Draft";
    // The picture is passed first, so a list that left it out would put the PDF's password at
    // index 0 and fail the checks below.
    BatchExportResult result = WatermarkEngine::exportBatch(
        {photo, pdf}, out.path(), settings, ImageFormat::original, {}, PDFCompressionMode::standard,
        {}, {}, {}, PDFWatermarkMode::annotation, {}, generatedProtection());
    ASSERT_TRUE(result.failures.empty());
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.protectedCopies, 1u);
    EXPECT_EQ(result.unprotectedPictures, 1u);
    // One entry for each file, with an empty one for the picture, so that a file and its password
    // share an index.
    ASSERT_EQ(result.generatedPasswords.size(), 2u);
    EXPECT_TRUE(result.generatedPasswords[0].empty()) << "the picture has none";
    EXPECT_TRUE(opensWith(test::readFile(result.files[1]), result.generatedPasswords[1]));
    EXPECT_FALSE(opensWith(test::readFile(result.files[1]), ""));
}

TEST(ProtectedBatch, ARecipientWithoutAPasswordFailsAloneAndNothingIsWrittenForIt) {
    TemporaryDirectory folder, out;
    SourceDocument pdf = textSource(folder / "report.pdf");
    WatermarkSettings settings;
    settings.text = "{name}";
    PDFProtection protection;
    protection.enabled = true;
    protection.openPassword = OpenPasswordSource::recipients;
    // Bob's password is empty. The batch does not throw for him: it writes Alice's copy and adds a
    // line to `failures`.
    BatchExportResult result = WatermarkEngine::exportBatch(
        {pdf}, out.path(), settings, ImageFormat::original, {}, PDFCompressionMode::standard, {},
        {}, {}, PDFWatermarkMode::annotation, {{"Alice", "", "alice-pw", 2}, {"Bob", "", "", 3}},
        protection);
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_TRUE(opensWith(test::readFile(result.files[0]), "alice-pw"));
    ASSERT_EQ(result.failures.size(), 1u);
    // The line names the source and the recipient, since one source may fail for some recipients
    // and not for others.
    EXPECT_EQ(result.failures[0],
              "report.pdf → Bob：" + errorDescription(WatermarkError::unusablePassword));
    // This is the name Bob's copy would have had: the source's stem, "_watermarked_" and the
    // recipient.
    EXPECT_FALSE(std::filesystem::exists(out / "report_watermarked_Bob.pdf"));
}

TEST(ProtectedCopy, ASourceWithRestrictionsKeepsThemAndTakesTheNewPassword) {
    TemporaryDirectory folder;
    // Anyone may open it and add comments; changing it otherwise is forbidden.
    test::writeFile(folder / "restricted.pdf", test::encryptedPDF(textPDF(1), "", true, false));
    SourceDocument source = WatermarkEngine::inspect(folder / "restricted.pdf");
    WatermarkSettings settings;
    settings.text = "Draft";
    PDFProtection protection;
    protection.enabled = true;
    protection.openPassword = OpenPasswordSource::shared;
    protection.sharedPassword = "new";
    // Asks for more than the source allows. The copy must get only what both permit: commenting
    // and copying remain, while editing, filling in forms and assembling stay forbidden.
    protection.permissions = everything();
    // Both modes write to the same path, so the second export replaces the first copy and is then
    // checked in the same way.
    for (PDFCompressionMode mode : {PDFCompressionMode::standard, PDFCompressionMode::lossless}) {
        WatermarkEngine::exportFile(source, folder / "copy.pdf", settings, ImageFormat::original,
                                    {}, mode, {}, {}, PDFWatermarkMode::annotation, {}, protection);
        const std::string bytes = test::readFile(folder / "copy.pdf");
        // The source opens without a password, but the copy must not.
        EXPECT_FALSE(opensWith(bytes, ""));
        const Opened opened = openedWith(bytes, "new");
        EXPECT_EQ(opened.revision, 6);
        EXPECT_TRUE(opened.permissions.comment);
        EXPECT_TRUE(opened.permissions.copy);
        EXPECT_FALSE(opened.permissions.edit);
        EXPECT_FALSE(opened.permissions.forms);
        EXPECT_FALSE(opened.permissions.assemble);
    }
}

TEST(ProtectedCopy, AnUnusableSharedPasswordIsRefusedBeforeAnythingIsWritten) {
    TemporaryDirectory folder;
    SourceDocument source = textSource(folder / "report.pdf");
    WatermarkSettings settings;
    PDFProtection protection;
    protection.enabled = true;
    protection.openPassword = OpenPasswordSource::shared;
    // An empty password would leave the copy open to anyone. 128 bytes is one more than the 127
    // that this encryption makes use of, and a line break is a control character.
    for (const std::string& password :
         {std::string(), std::string(128, 'x'), std::string("a\nb")}) {
        protection.sharedPassword = password;
        try {
            WatermarkEngine::exportFile(source, folder / "copy.pdf", settings,
                                        ImageFormat::original, {}, PDFCompressionMode::standard, {},
                                        {}, PDFWatermarkMode::annotation, {}, protection);
            ADD_FAILURE() << "exported";
        } catch (const WatermarkException& error) {
            EXPECT_EQ(error.error(), WatermarkError::unusablePassword);
        }
        // Checked in each round, because the rounds share one path and a file left by an earlier
        // one would hide which password let it through.
        EXPECT_FALSE(std::filesystem::exists(folder / "copy.pdf"));
    }
}

TEST(GeneratedPasswords, AreTypeableGroupsOfUnambiguousLettersAndNeverRepeat) {
    // Six groups of four letters joined by five hyphens: 24 letters, 29 characters in all.
    const std::regex form("[a-z]{4}(-[a-z]{4}){5}");
    std::set<std::string> seen;
    std::array<int, 26> letterCounts{};
    for (int round = 0; round < 10000; ++round) {
        const std::string password = generatePassword();
        ASSERT_TRUE(std::regex_match(password, form)) << password;
        for (char letter : password) {
            if (letter == '-')
                continue;
            // The pattern admits the whole alphabet, so this separate check is what rules out the
            // letters left out of passwordLetters.
            ASSERT_NE(passwordLetters.find(letter), std::string_view::npos) << password;
            ++letterCounts[static_cast<std::size_t>(letter - 'a')];
        }
        seen.insert(password);
    }
    // A set drops duplicates, so it reaches 10,000 only if no password came up twice.
    EXPECT_EQ(seen.size(), 10000u);
    // 240,000 letters over 23: about 10,435 each. Every letter is used, none far more than
    // the others (a skewed draw would lose bits).
    for (char letter : passwordLetters) {
        // For an even draw the standard deviation is about 100, so both bounds lie more than nine
        // deviations from 10,435 and chance alone will not fail the test.
        const int count = letterCounts[static_cast<std::size_t>(letter - 'a')];
        EXPECT_GT(count, 9500) << letter;
        EXPECT_LT(count, 11400) << letter;
    }
    // 24 letters of 23: at least 96 bits.
    EXPECT_GE(24 * std::log2(static_cast<double>(passwordLetters.size())), 96.0);
    // i, l and o are left out because they are easily taken for 1 and 0 when typed from paper; 26
    // - 3 gives the 23 letters counted above.
    for (char lookalike : std::string("ilo"))
        EXPECT_EQ(passwordLetters.find(lookalike), std::string_view::npos);
}

TEST(PermissionNames, ReadAndWriteTheAllowList) {
    EXPECT_EQ(permissionsNamed("print,accessibility"), PDFPermissions());
    EXPECT_EQ(permissionsNamed("none"), nothing());
    // The space after the first comma is accepted, whereas an empty item, as in "print,,copy"
    // below, makes the whole list invalid.
    EXPECT_EQ(permissionsNamed("print-low, copy,edit,comment,forms,assemble,accessibility"),
              everything());
    // With both named, the wider permission wins even though it comes last.
    EXPECT_EQ(permissionsNamed("print-low,print")->print, PrintPermission::full);
    // One bad item refuses the whole list, so a misspelt permission is not silently dropped. Names
    // are case-sensitive, and "none" must stand alone.
    for (const char* wrong : {"", "none,print", "print,,copy", "Print", "everything"})
        EXPECT_FALSE(permissionsNamed(wrong).has_value()) << wrong;
    // Writing a set and reading it back must give the same set, including the one that allows
    // nothing.
    for (const PDFPermissions& permissions : {PDFPermissions(), nothing(), everything()})
        EXPECT_EQ(permissionsNamed(permissionNames(permissions)), permissions);
    EXPECT_EQ(permissionNames(PDFPermissions()), "print,accessibility");
}

} // namespace
} // namespace quillary

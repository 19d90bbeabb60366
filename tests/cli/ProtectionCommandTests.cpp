// quillary-cli with --protect: recipients from a CSV file with their passwords, generated
// passwords printed once, a password from a file, and the usage errors that write nothing.

#include "tests/cli/CommandLine.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <vips/vips8>

namespace quillary::test {
namespace {

// Names only, without descending into subfolders. A directory iterator gives no fixed order, hence
// the sort.
std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The copy at `file` opened with `password`, or nothing when it does not open with it.
std::unique_ptr<QPDF> opened(const std::filesystem::path& file, const std::string& password) {
    // Held by pointer so that null can stand for "does not open", and so that callers can go on to
    // read the permissions and annotations of the open document.
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    try {
        pdf->processFile(file.c_str(), password.c_str());
    } catch (const QPDFExc&) {
        return nullptr;
    }
    return pdf;
}

// Reads the last annotation on the first page, which is where an added stamp is expected. The page
// must have at least one annotation, so this suits copies with annotation watermarks and not those
// with the mark drawn into the page.
std::string firstStampText(QPDF& pdf) {
    QPDFObjectHandle annotations =
        QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle().getKey("/Annots");
    return annotations.getArrayItem(annotations.getArrayNItems() - 1)
        .getKey("/Contents")
        .getUTF8Value();
}

// Follows two recipients from the CSV rows to their copies and checks file name, password,
// permissions and stamp text for each.
TEST(ProtectCommand, RecipientsFromACsvFileGetTheirOwnPasswordAndAddress) {
    TemporaryDirectory sources, out;
    writePdf(sources / "offer.pdf", 2);
    // The rows try the awkward parts of CSV: a byte order mark that must not become part of
    // "name", a comma inside quotes, and doubled quotes, where "a,""pw""" stands for a,"pw". Bob's
    // email and team are empty, which is allowed.
    writeFile(sources / "people.csv",
              "\xEF\xBB\xBF"
              "name,email,password,team\r\n"
              "\"Martin, Alice\",alice@example.org,\"a,\"\"pw\"\"\",sales\r\n"
              "Bob,,bob-secret,\r\n");
    // With "recipients" each copy takes its password from the password column of its own row.
    CommandResult result =
        runCli({"export", (sources / "offer.pdf").string(), "-d", out.path().string(), "--text",
                "{name} <{email}>", "--recipients", (sources / "people.csv").string(), "--protect",
                "--open-password", "recipients", "--allow", "print-low,copy", "--json"});
    ASSERT_EQ(result.status, 0) << result.errors;
    nlohmann::json summary = nlohmann::json::parse(result.output);
    EXPECT_EQ(summary["protectedCopies"], 2);
    EXPECT_EQ(summary["unprotectedPictures"], 0);
    ASSERT_EQ(summary["copies"].size(), 2u);
    EXPECT_FALSE(summary["copies"][0].contains("password")) << "the recipients' are not shown";
    // Searches the whole output, so the password cannot turn up in some other field either.
    EXPECT_EQ(result.output.find("bob-secret"), std::string::npos);

    // In the order of the rows, and matched by index with the texts below. The recipient's name
    // goes into the file name with its comma and space kept.
    const std::pair<const char*, const char*> copies[] = {
        {"offer_watermarked_Martin, Alice.pdf", "a,\"pw\""},
        {"offer_watermarked_Bob.pdf", "bob-secret"}};
    const char* texts[] = {"Martin, Alice <alice@example.org>", "Bob <>"};
    for (std::size_t index = 0; index < 2; ++index) {
        const std::filesystem::path file = out / copies[index].first;
        EXPECT_EQ(opened(file, ""), nullptr) << file;
        std::unique_ptr<QPDF> pdf = opened(file, copies[index].second);
        ASSERT_NE(pdf, nullptr) << file;
        // print-low permits printing at low resolution only, and copy permits extraction. What
        // --allow does not name, such as other changes, stays forbidden.
        EXPECT_TRUE(pdf->allowPrintLowRes());
        EXPECT_FALSE(pdf->allowPrintHighRes());
        EXPECT_TRUE(pdf->allowExtractAll());
        EXPECT_FALSE(pdf->allowModifyOther());
        EXPECT_TRUE(pdf->allowAccessibility()) << "always, with AES-256";
        // An empty column is replaced by nothing and the text around it stays, so Bob's stamp
        // reads "Bob <>".
        EXPECT_EQ(firstStampText(*pdf), texts[index]);
    }
}

// Runs the same kind of export with several files in JSON, in words and with a single output file,
// because each form reports the passwords in its own place.
TEST(ProtectCommand, GeneratedPasswordsArePrintedOnceAndOpenTheirCopy) {
    TemporaryDirectory sources, out;
    writePdf(sources / "a.pdf", 1);
    writePdf(sources / "b.pdf", 1);
    vips::VImage::black(20, 10, vips::VImage::option()->set("bands", 3))
        .write_to_file((sources / "c.png").c_str());

    // Copies are reported in the order of the sources, so entries 0 and 1 are the PDFs and entry 2
    // is the picture.
    CommandResult json =
        runCli({"export", (sources / "a.pdf").string(), (sources / "b.pdf").string(),
                (sources / "c.png").string(), "-d", out.path().string(), "--protect",
                "--open-password", "generated", "--json"});
    ASSERT_EQ(json.status, 0) << json.errors;
    nlohmann::json summary = nlohmann::json::parse(json.output);
    EXPECT_EQ(summary["protectedCopies"], 2);
    // A picture cannot be encrypted but does not stop the export: it is still written and is
    // counted apart.
    EXPECT_EQ(summary["unprotectedPictures"], 1);
    ASSERT_EQ(summary["copies"].size(), 3u);
    for (int index = 0; index < 2; ++index) {
        const std::string password = summary["copies"][index]["password"];
        EXPECT_NE(opened(summary["copies"][index]["file"].get<std::string>(), password), nullptr);
        EXPECT_EQ(opened(summary["copies"][index]["file"].get<std::string>(), ""), nullptr);
    }
    // Each copy gets a password of its own, not one for the whole run.
    EXPECT_NE(summary["copies"][0]["password"], summary["copies"][1]["password"]);
    EXPECT_FALSE(summary["copies"][2].contains("password"));

    // In words: the counts, then each copy with its password.
    TemporaryDirectory again;
    CommandResult plain = runCli({"--language", "en", "export", (sources / "a.pdf").string(),
                                  (sources / "c.png").string(), "-d", again.path().string(),
                                  "--protect", "--open-password", "generated"});
    ASSERT_EQ(plain.status, 0) << plain.errors;
    EXPECT_NE(plain.output.find("1 PDF copies protected (AES-256)"), std::string::npos)
        << plain.output;
    EXPECT_NE(plain.output.find("1 pictures cannot be encrypted"), std::string::npos);
    const std::string copy = (again / "a_watermarked.pdf").string();
    // The output has a line for each protected copy: its full path, a tab, then the password.
    // Searching for path and tab together skips other mentions of the file.
    const std::size_t line = plain.output.find(copy + "\t");
    ASSERT_NE(line, std::string::npos) << plain.output;
    // Skips the path and the tab, then takes 29 characters, the length of a generated password. If
    // that length changes, the piece cut out here no longer opens the copy.
    const std::string password = plain.output.substr(line + copy.size() + 1, 29);
    EXPECT_NE(opened(copy, password), nullptr) << password;

    // One copy: the password in the JSON line.
    CommandResult one =
        runCli({"export", (sources / "a.pdf").string(), "-o", (out / "one.pdf").string(),
                "--protect", "--open-password", "generated", "--pdf", "lossless", "--json"});
    ASSERT_EQ(one.status, 0) << one.errors;
    // With -o the fields sit at the top level of the object and not in a "copies" list.
    nlohmann::json written = nlohmann::json::parse(one.output);
    EXPECT_EQ(written["protected"], true);
    EXPECT_NE(opened(out / "one.pdf", written["password"].get<std::string>()), nullptr);
}

TEST(ProtectCommand, OnePasswordForEveryCopyComesFromAFile) {
    TemporaryDirectory sources, out;
    writePdf(sources / "a.pdf", 1);
    // Only the first line counts, without its CR and LF. A carriage return left on the password
    // would keep the copy from opening with the text checked below.
    writeFile(sources / "password.txt", "correct horse battery\r\nsecond line ignored\n");
    CommandResult result = runCli({"export", (sources / "a.pdf").string(), "-o",
                                   (out / "a.pdf").string(), "--protect", "--open-password-file",
                                   (sources / "password.txt").string(), "--pdf-watermark", "page"});
    ASSERT_EQ(result.status, 0) << result.errors;
    // A password the user supplied is not repeated in the output, unlike a generated one, which
    // has to be shown once.
    EXPECT_EQ(result.output.find("correct horse"), std::string::npos);
    EXPECT_NE(opened(out / "a.pdf", "correct horse battery"), nullptr);
    EXPECT_EQ(opened(out / "a.pdf", ""), nullptr);
}

// All cases share one source and one output folder. Each adds its own options to the same export
// and names a piece of the message it must cause.
TEST(ProtectCommand, UnusableOptionsAreUsageErrorsThatWriteNothing) {
    TemporaryDirectory sources, out;
    writePdf(sources / "a.pdf", 1);
    const std::string source = (sources / "a.pdf").string();
    writeFile(sources / "people.csv", "name,password\nAlice,alice-secret\nBob,\n");
    writeFile(sources / "nameless.csv", "email\nalice@example.org\n");
    writeFile(sources / "empty-name.tsv", "name\temail\nAlice\ta@x.org\n\tb@x.org\n");
    // The first line is blank. It is refused as a password, and the second line is not used in its
    // place.
    writeFile(sources / "blank-password.txt", "\nhunter2\n");
    writeFile(sources / "password.txt", "hunter2\n");
    const std::string folder = out.path().string();
    struct Case {
        std::vector<std::string> arguments;
        std::string named; // what the message must name
    };
    // The cases are options without --protect, unknown values, recipients with missing data, and
    // two sources for one thing. In the last, both files would be read from standard input, which
    // can be consumed only once.
    const std::vector<Case> cases{
        {{"--open-password", "generated"}, "--open-password: needs --protect"},
        {{"--allow", "print"}, "--allow: needs --protect"},
        {{"--protect", "--open-password", "typed"}, "--open-password: must be"},
        {{"--protect", "--allow", "print,everything"}, "--allow"},
        {{"--protect", "--open-password", "recipients"}, "--open-password"},
        {{"--protect", "--open-password", "recipients", "--recipients",
          (sources / "people.csv").string()},
         "\"Bob\" (line 3 of " + (sources / "people.csv").string() + ")"},
        {{"--recipients", (sources / "nameless.csv").string()}, "line 1"},
        {{"--recipients", (sources / "empty-name.tsv").string()}, "line 3"},
        {{"--protect", "--open-password-file", (sources / "blank-password.txt").string()},
         "--open-password-file"},
        {{"--protect", "--open-password-file", (sources / "password.txt").string(),
          "--open-password", "generated"},
         "--open-password-file"},
        {{"--protect", "--open-password-file", "-", "--recipients", "-"}, "standard input"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> arguments{"export", source, "-d", folder};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        CommandResult result = runCli(arguments);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments) << result.errors;
        EXPECT_NE(result.errors.find(test.named), std::string::npos) << result.errors;
        // The messages may name a person, a line and a file, but not the passwords found in those
        // files.
        for (const char* secret : {"alice-secret", "hunter2"})
            EXPECT_EQ(result.errors.find(secret), std::string::npos) << result.errors;
    }
    // Checked once after the loop: a file written by any of the cases would still be here.
    EXPECT_TRUE(entries(out.path()).empty());
}

} // namespace
} // namespace quillary::test

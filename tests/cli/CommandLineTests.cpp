// quillary-cli run as a user runs it: exit statuses, standard output and error.

#include "core/errors/WatermarkError.h"
#include "core/image/ImageCodec.h"
#include "core/language/AppLanguage.h"
#include "core/support/Unicode.h"
#include "tests/cli/CommandLine.h"
#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>
#include <vips/vips8>

namespace quillary::test {
namespace {

// Makes a black RGB picture with libvips directly, so the inputs do not depend on the code under
// test. The file name's extension chooses the format.
void writePng(const std::filesystem::path& file, int width, int height) {
    vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3))
        .write_to_file(file.c_str());
}

// A file that fails still gets its line, in the order of the arguments. It changes the exit status
// but does not stop the others from being described.
TEST(CommandLine, InspectDescribesEachFileOnItsOwnLine) {
    TemporaryDirectory folder;
    writePng(folder / "wide.png", 40, 30);
    writeFile(folder / "notes.txt", "not a picture");

    CommandResult result =
        runCli({"inspect", (folder / "wide.png").string(), (folder / "notes.txt").string()});
    EXPECT_EQ(result.status, 1) << "one file failed";
    std::vector<nlohmann::json> lines = jsonLines(result.output);
    ASSERT_EQ(lines.size(), 2u) << result.output;
    EXPECT_EQ(lines[0]["isPDF"], false);
    EXPECT_EQ(lines[0]["pageCount"], 1);
    EXPECT_EQ(lines[0]["width"], 40);
    EXPECT_EQ(lines[0]["height"], 30);
    EXPECT_EQ(lines[0]["imageType"], "image/png");
    EXPECT_GT(lines[0]["fileSize"].get<int>(), 0);
    // The line of a failed file names it as it was given, so a caller can match errors to files
    // without counting lines.
    EXPECT_EQ(lines[1]["file"], (folder / "notes.txt").string());
    EXPECT_FALSE(lines[1]["error"].get<std::string>().empty());

    // The good file alone exits with 0, so the 1 above came from the text file.
    EXPECT_EQ(runCli({"inspect", (folder / "wide.png").string()}).status, 0);
}

// The bytes a file: URL names, decoded here rather than by the code under test.
std::string pathOfFileUrl(const std::string& url) {
    EXPECT_TRUE(url.starts_with("file:///")) << url;
    std::string path;
    for (std::size_t at = 7; at < url.size(); ++at) {
        // An escape needs two digits after the percent sign. "%E9" becomes the single byte 0xE9;
        // the 2 added here and the loop's own step together pass its three characters.
        if (url[at] == '%' && at + 2 < url.size()) {
            path += static_cast<char>(std::stoi(url.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            path += url[at];
        }
    }
    return path;
}

// A name that is not UTF-8 (é in Latin-1) shows with U+FFFD in the JSON paths; the file:
// URL next to each gives back its exact bytes, whichever command printed it.
TEST(CommandLine, JsonGivesEveryPathAsAFileUrlWithItsExactBytes) {
    TemporaryDirectory folder, out;
    // Each odd character tests something: \xE9 is not valid UTF-8 here, and a space, # or % left
    // as it is would break the URL or change its meaning.
    const std::string name = "caf\xE9 #1%";
    writePng(folder / (name + ".png"), 30, 20);
    const std::filesystem::path source = folder / (name + ".png");
    // Byte by byte: %E9 for \xE9, %20 for the space, %23 for #, a plain 1, and %25 for the percent
    // sign itself.
    const std::string encodedName = "caf%E9%20%231%25";

    // Inspection, of a file and of one that is missing; "." segments are left out.
    CommandResult inspected = runCli({"inspect", (folder / "." / (name + ".png")).string(),
                                      (folder / (name + ".gone")).string()});
    std::vector<nlohmann::json> lines = jsonLines(inspected.output);
    ASSERT_EQ(lines.size(), 2u) << inspected.output;
    // EF BF BD is U+FFFD in UTF-8, the replacement for a byte that JSON text cannot carry.
    EXPECT_NE(lines[0]["file"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos)
        << "the path itself cannot hold the byte";
    const std::string url = lines[0]["fileURL"].get<std::string>();
    EXPECT_TRUE(url.ends_with("/" + encodedName + ".png")) << url;
    // The argument had a "." segment and `source` has none, so equality also shows that the
    // segment was dropped.
    EXPECT_EQ(pathOfFileUrl(url), source.string());
    // A missing file cannot be opened, yet its error line must still give the exact path.
    EXPECT_EQ(pathOfFileUrl(lines[1]["fileURL"].get<std::string>()),
              (folder / (name + ".gone")).string());

    // One copy.
    const std::filesystem::path copy = out / (name + " copy.png");
    CommandResult one = runCli({"export", source.string(), "-o", copy.string(), "--json"});
    ASSERT_EQ(one.status, 0) << one.errors;
    EXPECT_EQ(pathOfFileUrl(nlohmann::json::parse(one.output)["fileURL"].get<std::string>()),
              copy.string());

    // A folder of copies, with and without recipients.
    CommandResult many = runCli({"export", source.string(), "-d", out.path().string(), "--json"});
    ASSERT_EQ(many.status, 0) << many.errors;
    nlohmann::json summary = nlohmann::json::parse(many.output);
    ASSERT_EQ(summary["fileURLs"].size(), 1u) << many.output;
    // With a folder as the destination the tool makes the name itself, so the odd byte has to
    // survive the added suffix as well.
    EXPECT_EQ(pathOfFileUrl(summary["fileURLs"][0].get<std::string>()),
              (out / (name + "_watermarked.png")).string());
    CommandResult recipients = runCli(
        {"export", source.string(), "-d", out.path().string(), "--recipient", "Ana", "--json"});
    ASSERT_EQ(recipients.status, 0) << recipients.errors;
    summary = nlohmann::json::parse(recipients.output);
    ASSERT_EQ(summary["copies"].size(), 1u) << recipients.output;
    const std::string written = pathOfFileUrl(summary["copies"][0]["fileURL"].get<std::string>());
    // The summary lists this copy twice, under "copies" with its recipient and under "fileURLs";
    // both must lead to the same file.
    EXPECT_EQ(pathOfFileUrl(summary["fileURLs"][0].get<std::string>()), written);
    // Looking the decoded path up on disk shows that the URL names the file really written, not
    // just a plausible name.
    EXPECT_TRUE(std::filesystem::is_regular_file(written)) << written;
    EXPECT_TRUE(std::filesystem::path(written).filename().string().starts_with(name));
}

// Lists everything in the folder, so a leftover temporary file shows up in comparisons too. The
// names are sorted because directory_iterator promises no order.
std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// `size` and `export` get the same source, format and quality, so that the predicted byte count
// can be compared exactly with the written one.
TEST(CommandLine, ExportsOneCopyAndReportsItsSize) {
    TemporaryDirectory folder;
    writePng(folder / "photo.png", 120, 80);
    const std::string source = (folder / "photo.png").string();
    const std::string copy = (folder / "copy.jpg").string();

    CommandResult size = runCli({"size", source, "--format", "jpeg", "--quality", "0.8", "--json"});
    ASSERT_EQ(size.status, 0) << size.errors;
    nlohmann::json predicted = nlohmann::json::parse(size.output);
    EXPECT_EQ(predicted["width"], 120);
    EXPECT_EQ(predicted["height"], 80);
    // The format is called "jpeg" but its files end in "jpg".
    EXPECT_EQ(predicted["extension"], "jpg");

    CommandResult exported =
        runCli({"export", source, "-o", copy, "--format", "jpeg", "--quality", "0.8", "--json"});
    ASSERT_EQ(exported.status, 0) << exported.errors;
    nlohmann::json written = nlohmann::json::parse(exported.output);
    EXPECT_EQ(written["file"], copy);
    // The reported size must match the file on disk, and the next check ties both to the
    // prediction.
    EXPECT_EQ(written["bytes"], std::filesystem::file_size(copy));
    EXPECT_EQ(written["bytes"], predicted["bytes"]) << "size predicts exactly what export writes";

    CommandResult preview = runCli({"preview", source, "-o", (folder / "p.png").string()});
    ASSERT_EQ(preview.status, 0) << preview.errors;
    EXPECT_EQ(vips::VImage::new_from_file((folder / "p.png").c_str()).width(), 120);
}

// Three refusals: an option out of range and two destinations at once are usage errors (2), while
// a copy that would replace its own source fails as an export (1).
TEST(CommandLine, RefusesBeforeAnyWorkAndNeverOverwritesTheSource) {
    TemporaryDirectory folder;
    writePng(folder / "photo.png", 20, 20);
    const std::string source = (folder / "photo.png").string();
    // The source's bytes are kept to show later that it was not touched, even by a refused export.
    const std::string before = readFile(source);

    CommandResult usage =
        runCli({"export", source, "-o", (folder / "x.png").string(), "--opacity", "2"});
    EXPECT_EQ(usage.status, 2);
    // The message has to name the option at fault, whatever language the rest of it is in.
    EXPECT_NE(usage.errors.find("--opacity"), std::string::npos) << usage.errors;

    CommandResult both =
        runCli({"export", source, "-o", (folder / "x.png").string(), "-d", folder.path().string()});
    EXPECT_EQ(both.status, 2);

    // The "." segment makes this path differ from the source as text though it is the same file,
    // so comparing the two strings would not be enough to protect it.
    CommandResult itself = runCli({"export", source, "-o", (folder / "." / "photo.png").string()});
    EXPECT_EQ(itself.status, 1);
    EXPECT_FALSE(itself.errors.empty());
    EXPECT_EQ(readFile(source), before);
    // Only the source is left: none of the refused runs created x.png or a temporary file.
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"photo.png"});
}

TEST(CommandLine, ALogoReplacesTheTextAndSettingsTellWhichIsUsed) {
    TemporaryDirectory folder;
    // Builds a plain white picture of the same size as the black one. The cast makes sure it is
    // saved with 8 bits per channel, so white reads back as 255.
    vips::VImage::black(400, 300, vips::VImage::option()->set("bands", 3))
        .new_from_image({255, 255, 255})
        .cast(VIPS_FORMAT_UCHAR)
        .write_to_file((folder / "white.png").c_str());
    // An opaque pure green logo: green shows nowhere else, not in the default text colour.
    writeFile(folder / "logo.svg",
              R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" )"
              R"(height="20"><rect width="40" height="20" fill="#00ff00"/></svg>)");
    const std::string source = (folder / "white.png").string();
    const std::string copy = (folder / "copy.png").string();

    CommandResult exported =
        runCli({"export", source, "-o", copy, "--logo", (folder / "logo.svg").string(), "--opacity",
                "1", "--layout", "single", "--scale", "0.18", "--angle", "0"});
    ASSERT_EQ(exported.status, 0) << exported.errors;
    const auto colourAt = [&](int x, int y) {
        std::vector<double> pixel = vips::VImage::new_from_file(copy.c_str()).getpoint(x, y);
        // getpoint() gives one value per band, so a copy with an alpha channel would have four.
        // Only red, green and blue are compared.
        pixel.resize(3);
        return pixel;
    };
    // 0.18 × 300 = 54 pixels wide, 27 high, in the middle.
    const std::vector<double> green{0, 255, 0}, white{255, 255, 255};
    // The logo reaches 27 pixels to either side of the centre and 13.5 above and below it. The
    // next two points, 30 to the left and 16 above, are therefore just outside and must still be
    // white.
    EXPECT_EQ(colourAt(200, 150), green);
    EXPECT_EQ(colourAt(200 - 30, 150), white);
    EXPECT_EQ(colourAt(200, 150 - 16), white);

    // A watermark is either a logo or text, so asking for both is a usage error rather than a
    // silent choice of one.
    CommandResult both = runCli({"export", source, "-o", copy, "--logo",
                                 (folder / "logo.svg").string(), "--text", "Draft"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.errors.find("--logo"), std::string::npos) << both.errors;

    // Named like a picture but holding text, so the logo has to be judged by its content. An
    // unreadable logo exits with 2, as a bad option value, whereas an unreadable source exits with
    // 1.
    writeFile(folder / "fake.png", "text");
    CommandResult unreadable =
        runCli({"export", source, "-o", copy, "--logo", (folder / "fake.png").string()});
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_NE(unreadable.errors.find(std::string(errorDescription(WatermarkError::unreadableLogo))),
              std::string::npos)
        << unreadable.errors;

    // Without a file, `settings` prints the settings in force, and those use text.
    CommandResult text = runCli({"settings"});
    ASSERT_EQ(text.status, 0) << text.errors;
    EXPECT_EQ(nlohmann::json::parse(text.output)["watermark"], "text");

    // A settings file naming a logo beside it: printed as used, and exported with it.
    writeFile(folder / "with-logo.json",
              R"({"text":"x","layout":"单个","angle":0,"scale":0.18,"opacity":1,"red":0,)"
              R"("green":0,"blue":0,"spacing":0.2,"x":0.5,"y":0.5,"logo":"logo.svg"})");
    CommandResult logo = runCli({"settings", (folder / "with-logo.json").string()});
    ASSERT_EQ(logo.status, 0) << logo.errors;
    const nlohmann::json printed = nlohmann::json::parse(logo.output);
    EXPECT_EQ(printed["watermark"], "logo");
    // The file says just "logo.svg"; the printed path is the one beside the settings file, not one
    // in the folder the tool was started from.
    EXPECT_EQ(printed["logo"], (folder / "logo.svg").string());
    ASSERT_EQ(
        runCli({"export", source, "-o", copy, "--settings", (folder / "with-logo.json").string()})
            .status,
        0);
    // Text drawn from this file would be black, as its red, green and blue are 0, so green in the
    // centre means the logo was used.
    EXPECT_EQ(colourAt(200, 150), green);
}

// One unreadable source among three must not cost the other two their copies, even with two jobs
// at work.
TEST(CommandLine, BatchListsWhatItWroteAndWhatFailed) {
    TemporaryDirectory sources, out;
    writePng(sources / "a.png", 30, 20);
    writePdf(sources / "b.pdf", 2);
    writeFile(sources / "c.png", "not a picture");

    CommandResult result =
        runCli({"export", (sources / "a.png").string(), (sources / "b.pdf").string(),
                (sources / "c.png").string(), "-d", out.path().string(), "--json", "--jobs", "2"});
    EXPECT_EQ(result.status, 1);
    nlohmann::json summary = nlohmann::json::parse(result.output);
    // The copies are listed in the order of the sources, whichever job finishes first.
    EXPECT_EQ(summary["files"], nlohmann::json({(out / "a_watermarked.png").string(),
                                                (out / "b_watermarked.pdf").string()}));
    ASSERT_EQ(summary["failures"].size(), 1u);
    // A failure begins with the file's name, without its folder, and a full-width colon.
    EXPECT_TRUE(summary["failures"][0].get<std::string>().starts_with("c.png："));
    EXPECT_EQ(summary["cancelled"], false);
    // The folder agrees with the summary: the failed source left nothing behind.
    EXPECT_EQ(entries(out.path()),
              (std::vector<std::string>{"a_watermarked.png", "b_watermarked.pdf"}));
}

// Two sources for three recipients make six copies. The list file begins with a UTF-8 byte order
// mark, which must not become part of the first name, and has one line ending in CR LF. Its mark
// is a string literal of its own because the B of "Bob" would otherwise be read as another
// hexadecimal digit.
TEST(CommandLine, RecipientsGetOneCopyOfEveryFileEach) {
    TemporaryDirectory sources, out;
    writePng(sources / "a.png", 30, 20);
    writePdf(sources / "b.pdf", 2);
    // Blank lines, spaces around names and a repeat of a --recipient name are ignored.
    writeFile(sources / "people.txt", "\xEF\xBB\xBF"
                                      "Bob Stone\n\n  Alice Martin  \r\nlegal/hr\n");

    CommandResult result =
        runCli({"export", (sources / "a.png").string(), (sources / "b.pdf").string(), "-d",
                out.path().string(), "--text", "{name} · {page}/{pages}", "--recipient",
                "Alice Martin", "--recipients", (sources / "people.txt").string(), "--json"});
    ASSERT_EQ(result.status, 0) << result.errors;
    nlohmann::json summary = nlohmann::json::parse(result.output);
    // Copies are grouped by source. Within each, the name from --recipient comes first, followed
    // by the file's names in their order, with Alice Martin not repeated. The slash in "legal/hr"
    // cannot stand in a file name and becomes an underscore there, while the reported recipient
    // keeps it.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"a_watermarked_Alice Martin.png", "Alice Martin"},
        {"a_watermarked_Bob Stone.png", "Bob Stone"},
        {"a_watermarked_legal_hr.png", "legal/hr"},
        {"b_watermarked_Alice Martin.pdf", "Alice Martin"},
        {"b_watermarked_Bob Stone.pdf", "Bob Stone"},
        {"b_watermarked_legal_hr.pdf", "legal/hr"}};
    ASSERT_EQ(summary["copies"].size(), expected.size()) << result.output;
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(summary["copies"][index]["file"], (out / expected[index].first).string());
        EXPECT_EQ(summary["copies"][index]["recipient"], expected[index].second);
        EXPECT_EQ(summary["files"][index], (out / expected[index].first).string());
    }
    EXPECT_TRUE(summary["failures"].empty());
    std::vector<std::string> names;
    for (const auto& entry : expected)
        names.push_back(entry.first);
    // entries() returns sorted names, so the expected ones need the same order before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(entries(out.path()), names);

    // The plain summary counts copies, files and recipients.
    TemporaryDirectory again;
    CommandResult plain = runCli({"--language", "en", "export", (sources / "a.png").string(),
                                  (sources / "b.pdf").string(), "-d", again.path().string(),
                                  "--recipients", (sources / "people.txt").string()});
    // The list file alone holds all three names, so leaving out --recipient still gives 2 × 3 = 6
    // copies. The language is set to English because the sentence looked for below is English.
    ASSERT_EQ(plain.status, 0) << plain.errors;
    EXPECT_NE(plain.output.find("6 copies of 2 files for 3 recipients"), std::string::npos)
        << plain.output;
}

// Recipients mean several copies, which need a folder to go into. `size` and `preview` show one
// copy and so accept a recipient without a folder.
TEST(CommandLine, RecipientsNeedAFolderAndSizeShowsOneCopy) {
    TemporaryDirectory folder;
    writePng(folder / "photo.png", 200, 100);
    const std::string source = (folder / "photo.png").string();
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"export", source, "-o", (folder / "x.png").string(), "--recipient", "Ann"},
             {"export", source, "--recipient", "Ann"},
             {"export", source, "-d", folder.path().string(), "--recipients",
              (folder / "missing.txt").string()},
             {"export", source, "-d", folder.path().string(), "--recipient", "\xff"}}) {
        CommandResult result = runCli(arguments);
        // The cases are a single output file, no destination, a list file that does not exist, and
        // a name that is not UTF-8. All are caught as usage errors.
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
        EXPECT_NE(result.errors.find("--"), std::string::npos) << result.errors;
    }
    // Here the message must do more than refuse: it points to the option that would work.
    EXPECT_NE(runCli({"export", source, "-o", (folder / "x.png").string(), "--recipient", "Ann"})
                  .errors.find("--folder"),
              std::string::npos);
    // No refused run wrote anything, not even those that named a valid folder.
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"photo.png"});

    // size and preview show the copy of one recipient: a longer name, other bytes.
    auto sizeFor = [&](const std::string& recipient) {
        // All options but the recipient are the same in each call, so a different size can only
        // come from the name put in place of {name}. If it were left as it is, both sizes would be
        // equal.
        CommandResult result = runCli({"size", source, "--json", "--text", "{name}", "--opacity",
                                       "1", "--format", "png", "--recipient", recipient});
        EXPECT_EQ(result.status, 0) << result.errors;
        return nlohmann::json::parse(result.output)["bytes"].get<long>();
    };
    EXPECT_NE(sizeFor("I"), sizeFor("WWWWWWWWWWWW"));
    CommandResult preview = runCli({"preview", source, "-o", (folder / "p.png").string(), "--text",
                                    "{name}", "--recipient", "Ann"});
    EXPECT_EQ(preview.status, 0) << preview.errors;
}

// Ctrl+C and SIGTERM alike stop a batch in the middle of a long PDF.
TEST(CommandLine, InterruptKeepsFinishedFilesAndLeavesNoPartialOne) {
    // Each signal gets its own folders and its own run, so nothing left by the first can satisfy
    // the checks of the second.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TemporaryDirectory sources, out;
        std::vector<std::string> arguments{"export"};
        // Eight files of 300 pages keep the tool busy long enough for the signal to arrive while
        // work remains.
        for (int index = 1; index <= 8; ++index) {
            std::filesystem::path file = sources / ("long" + std::to_string(index) + ".pdf");
            writePdf(file, 300);
            arguments.push_back(file.string());
        }
        arguments.insert(arguments.end(), {"-d", out.path().string(), "--json"});

        RunningCli running(arguments);
        // Interrupt once the first copy exists, while the second is being made.
        for (int wait = 0; wait < 3000 && entries(out.path()).empty(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop above gives up after 3000 × 10 ms, about 30 seconds. Without a first copy, the
        // checks below would say nothing about keeping finished files.
        ASSERT_FALSE(entries(out.path()).empty()) << "the first copy never appeared";
        ::kill(running.pid(), signal);
        CommandResult result = running.wait();

        // 130 for both signals shows that the tool handled them itself: a process killed by
        // SIGTERM (15) would be reported by wait() as 128 + 15 = 143.
        EXPECT_EQ(result.status, 130) << result.errors;
        // The summary is still printed in full after an interruption, so a caller can learn which
        // copies to keep.
        nlohmann::json summary = nlohmann::json::parse(result.output);
        EXPECT_EQ(summary["cancelled"], true);
        std::vector<std::string> written = entries(out.path());
        // entries() sees every file in the folder, so equal counts mean that nothing unreported
        // was left there.
        ASSERT_EQ(written.size(), summary["files"].size()) << "no partial or temporary file";
        // Fewer than all eight, or the signal came too late to interrupt anything.
        EXPECT_LT(written.size(), 8u);
        for (const std::string& name : written)
            EXPECT_TRUE(name.ends_with("_watermarked.pdf")) << name;
    }
}

// Every name the file system allows goes through single and batch export, for a picture and
// a PDF: long names are shortened to fit between characters, other bytes are kept as they
// are, and second copies are numbered and fit too.
TEST(CommandLine, ExportsSourcesOfEveryNameTheFileSystemAllows) {
    // The labels count the four bytes of the extension. "_watermarked" adds 12 bytes: a stem of
    // 239 then gives exactly 255, the longest name allowed, but its second copy with " 2" would
    // need 257. A stem of 226 fits both times, and those of 247 and 251 are too long even for the
    // first copy.
    const std::vector<std::pair<std::string, std::string>> stems{
        {"230 bytes", std::string(226, 'a')},
        {"243 bytes", std::string(239, 'b')},
        {"251 bytes", std::string(247, 'c')},
        {"255 bytes", std::string(251, 'd')},
        {"two-byte characters at the cut",
         [] {
             // 125 characters of two bytes make 250. The suffix and extension leave 255 − 12 − 4 =
             // 239 bytes for the stem, an odd number, so cutting at the byte limit would split a
             // character.
             std::string stem;
             for (int index = 0; index < 125; ++index)
                 stem += "\xC3\xA9";
             return stem;
         }()},
        {"not UTF-8", "caf\xE9"},
        {"a newline", "line\nbreak"},
        {"a leading dash", "-dash"},
        {"quotes", "it's \"quoted\""},
    };
    for (const std::string extension : {".png", ".pdf"}) {
        for (const auto& [what, stem] : stems) {
            SCOPED_TRACE(what + " " + extension);
            TemporaryDirectory sources, single, batch;
            const std::string name = stem + extension;
            const std::filesystem::path source = sources / name;
            if (extension == ".png")
                writePng(source, 24, 16);
            else
                writePdf(source, 1);

            // With -o the name is the caller's, so it must be used unchanged, even at the full 255
            // bytes.
            CommandResult one = runCli({"export", source.string(), "-o", (single / name).string()});
            EXPECT_EQ(one.status, 0) << one.errors;
            EXPECT_GT(std::filesystem::file_size(single / name), 0u);

            // The folder's listing, not --json: JSON shows a name that is not UTF-8 with
            // U+FFFD in place of its bytes.
            for (int copy = 1; copy <= 2; ++copy) {
                CommandResult run =
                    runCli({"export", source.string(), "-d", batch.path().string()});
                ASSERT_EQ(run.status, 0) << run.errors;
            }
            // The same export ran twice into this folder, so the second run has to find a new name
            // instead of replacing the first copy.
            std::vector<std::string> names = entries(batch.path());
            ASSERT_EQ(names.size(), 2u);
            // A space sorts before a dot, so "x_watermarked 2.png" comes ahead of
            // "x_watermarked.png". The swap puts the first copy first for the checks below.
            if (names[0].ends_with(" 2" + extension))
                std::swap(names[0], names[1]);
            for (const std::string& written : names) {
                // The limit is in bytes, not characters, and size() counts bytes.
                EXPECT_LE(written.size(), 255u) << written;
                // Works both ways: a valid name must not be cut inside a character, and a name
                // that was not UTF-8 must keep its odd byte instead of having it replaced.
                EXPECT_EQ(isValidUtf8(written), isValidUtf8(name)) << written;
                EXPECT_GT(std::filesystem::file_size(batch / written), 0u) << written;
            }
            EXPECT_TRUE(names[0].ends_with("_watermarked" + extension)) << names[0];
            EXPECT_TRUE(names[1].ends_with("_watermarked 2" + extension)) << names[1];
            // Long stems may have been shortened, so only the short ones can be expected back
            // whole. The longest short stem is far below 200 bytes and the shortest long one has
            // 226.
            if (stem.size() < 200) {
                EXPECT_EQ(names[0], stem + "_watermarked" + extension);
            }
        }
    }
}

// A folder that cannot be reached is reported with the system's message, at once.
TEST(CommandLine, ReportsAFolderItCannotLookInto) {
    TemporaryDirectory folder;
    writePng(folder / "photo.png", 10, 10);
    // A link to itself: the name exists, but following it never reaches a folder and the system
    // reports an error.
    std::filesystem::create_directory_symlink(folder / "loop", folder / "loop");
    CommandResult result =
        runCli({"export", (folder / "photo.png").string(), "-d", (folder / "loop").string()});
    EXPECT_NE(result.status, 0);
    // 130 is the status of an interrupted run, and a folder that cannot be opened must not look
    // like one.
    EXPECT_NE(result.status, 130);
    EXPECT_FALSE(result.errors.empty());
}

TEST(CommandLine, LanguageOptionSpeaksAnotherLanguageForOneRun) {
    TemporaryDirectory folder;
    writeFile(folder / "notes.txt", "not a picture");
    const std::vector<std::string> exportNotes{"export", (folder / "notes.txt").string(), "-o",
                                               (folder / "copy.png").string()};
    // The expected messages come from the same tables by key, so this test does not break when a
    // translation is reworded.
    const std::string_view key = messageKey(WatermarkError::unreadable);
    const std::string german = AppLanguage{"de", "Deutsch", std::nullopt}.text(key);
    const std::string english = AppLanguage::english().text(key);
    // If both texts were the same, the comparisons below could not tell which language was used.
    ASSERT_NE(german, english) << "the German table is missing";

    // Before or after the command's name; the saved language (English here) stays.
    std::vector<std::string> before{"--language", "de"}, after = exportNotes;
    // Both lists hold the same words, with the option ahead of the command in one and at the end
    // in the other.
    before.insert(before.end(), exportNotes.begin(), exportNotes.end());
    after.insert(after.end(), {"--language", "de"});
    for (const std::vector<std::string>& arguments : {before, after}) {
        CommandResult result = runCli(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, german + "\n");
    }
    // Run after the German ones, so it also shows that the option was not saved.
    EXPECT_EQ(runCli(exportNotes).errors, english + "\n");

    // The language is given in capitals to show that case does not matter; the list still prints
    // its id as "ar".
    std::vector<nlohmann::json> languages =
        jsonLines(runCli({"languages", "--language", "AR"}).output);
    ASSERT_EQ(languages.size(), 15u);
    // Comparing on every line checks that Arabic is marked as current and that no other language
    // is.
    for (const nlohmann::json& language : languages)
        EXPECT_EQ(language["current"], language["id"] == "ar") << language;

    // An unknown language is refused before the command runs, so nothing reaches standard output.
    CommandResult unknown = runCli({"--language", "xx", "languages"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.errors.find("--language"), std::string::npos) << unknown.errors;
    EXPECT_TRUE(unknown.output.empty());
}

// Takes over the caller's reference to the blob: the bytes are copied out first, then the
// reference is dropped, so the blob must not be used after the call.
std::string blobBytes(VipsBlob* blob) {
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    std::string bytes(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

// Files on which the image libraries warn though they read them: a JPEG with stray bytes
// before a marker, a JPEG whose EXIF resolution unit is unknown, a TIFF whose resolution
// unit entry has an unknown tag (out of order, too), and a BMP.
void writeFilesTheLibrariesWarnAbout(const TemporaryDirectory& folder) {
    vips::VImage photo = vips::VImage::black(40, 30, vips::VImage::option()->set("bands", 3))
                             .cast(VIPS_FORMAT_UCHAR);
    // Saved to memory rather than to a file, so that the bytes can be damaged in chosen places
    // below.
    const std::string jpeg = blobBytes(photo.jpegsave_buffer());
    std::string stray = jpeg;
    stray.insert(stray.find("\xFF\xDB"), "abc"); // before the quantisation tables
    writeFile(folder / "stray bytes.jpg", stray);

    std::string exifUnit = jpeg; // libvips writes EXIF with the resolution in inches
    // One directory entry, little-endian: the resolution unit's tag, its type, a count of 1 and
    // the value 2 for inches. The length is given because the bytes include zeros, at which a
    // plain string literal would end.
    const std::string inches("\x28\x01\x03\x00\x01\x00\x00\x00\x02", 9);
    // The position found is used as an index below, so a missing entry has to stop here. ASSERT_NE
    // returns without a value, which is why this helper returns void.
    ASSERT_NE(exifUnit.find(inches), std::string::npos);
    // The value begins at byte 8 of the entry, after 2 bytes of tag, 2 of type and 4 of count. It
    // changes from 2 to 7, which names no unit.
    exifUnit[exifUnit.find(inches) + 8] = '\x07';
    writeFile(folder / "exif unit.jpg", exifUnit);

    std::string tiff =
        blobBytes(photo.tiffsave_buffer(vips::VImage::option()->set("resunit", "inch")));
    const std::string unitEntry("\x28\x01\x03\x00\x01\x00\x00\x00", 8); // little-endian
    ASSERT_NE(tiff.find(unitEntry), std::string::npos);
    // Only the two bytes of the tag change and the length stays the same, so the offsets stored
    // elsewhere in the file remain right.
    tiff.replace(tiff.find(unitEntry), 2, "\x40\x9C");
    writeFile(folder / "unknown tag.tif", tiff);

    writeFile(folder / "scan.bmp", encode(photo, "image/bmp"));
}

TEST(CommandLine, TheLibrariesWarningsShowOnlyWhenVerbose) {
    TemporaryDirectory sources, out;
    writeFilesTheLibrariesWarnAbout(sources);
    std::vector<std::string> batch{"export"};
    for (const char* name : {"stray bytes.jpg", "exif unit.jpg", "unknown tag.tif", "scan.bmp"})
        batch.push_back((sources / name).string());
    batch.insert(batch.end(), {"-d", out.path().string()});

    // All four files go through one run, so a single warning let through from any of them makes
    // the next check fail.
    CommandResult quiet = runCli(batch);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.errors, "");
    // A preview takes another way through the tool than an export, here reading a BMP and encoding
    // as one too.
    CommandResult preview = runCli({"preview", (sources / "scan.bmp").string(), "-o",
                                    (out / "scan.png").string(), "--format", "bmp"});
    EXPECT_EQ(preview.status, 0);
    EXPECT_EQ(preview.errors, "");

    // The same batch again with just this option added, so any difference on standard error comes
    // from it.
    batch.push_back("--verbose");
    CommandResult verbose = runCli(batch);
    EXPECT_EQ(verbose.status, 0);
    // libjpeg's own wording for the stray bytes. It shows that the files do cause warnings,
    // without which the quiet run would prove nothing.
    EXPECT_NE(verbose.errors.find("Corrupt JPEG data"), std::string::npos) << verbose.errors;
}

// What a run's dynamic loader reports having opened (glibc's LD_DEBUG=files, on stderr).
std::string librariesOpenedBy(const std::vector<std::string>& arguments) {
    // The child inherits this process's environment, so the variable is set just for this run.
    // Left in place, it would fill the standard error of later runs and break tests that compare
    // it.
    setenv("LD_DEBUG", "files", 1);
    CommandResult result = runCli(arguments);
    unsetenv("LD_DEBUG");
    EXPECT_EQ(result.status, 0) << result.errors;
    return result.errors;
}

TEST(CommandLine, OpensThePictureAndPageLibrariesOnlyForWorkThatNeedsThem) {
    TemporaryDirectory folder;
    writePdf(folder / "a.pdf", 1);
    writePng(folder / "b.png", 40, 30);
    const std::string pdf = (folder / "a.pdf").string();
    const std::string png = (folder / "b.png").string();
    // `pictures` stands for the picture library together with libvips, `pages` for the page
    // library together with Poppler; each pair is expected to be opened together or not at all.
    struct Case {
        std::vector<std::string> arguments;
        bool pictures;
        bool pages;
    };
    // Inspecting or exporting a PDF needs neither pair. Previewing one needs both, as the page is
    // rendered and then saved as a picture.
    const std::vector<Case> cases{
        {{"--version"}, false, false},
        {{"inspect", pdf}, false, false},
        {{"export", pdf, "-o", (folder / "a copy.pdf").string()}, false, false},
        {{"inspect", png}, true, false},
        {{"export", png, "-o", (folder / "b copy.png").string()}, true, false},
        {{"preview", pdf, "-o", (folder / "a.png").string()}, true, true},
    };
    for (const Case& run : cases) {
        const std::string opened = librariesOpenedBy(run.arguments);
        SCOPED_TRACE(run.arguments[0] + " " + run.arguments.back());
        // The core library is opened in every case, so finding it proves that the loader's report
        // was captured. Without it, the checks for absent libraries would pass on empty output.
        ASSERT_NE(opened.find("libquillary-core.so"), std::string::npos) << opened;
        // Compared as equal rather than just looked for, so a library opened without need fails as
        // surely as one that is missing.
        EXPECT_EQ(opened.find("libquillary-pictures.so") != std::string::npos, run.pictures);
        EXPECT_EQ(opened.find("libvips.so") != std::string::npos, run.pictures);
        EXPECT_EQ(opened.find("libquillary-pages.so") != std::string::npos, run.pages);
        EXPECT_EQ(opened.find("libpoppler.so") != std::string::npos, run.pages);
    }
}

// How a PDF gets its watermark: --pdf-watermark, else the settings file's member that the
// settings command prints, else the saved choice.
TEST(CommandLine, PdfWatermarkOptionSettingsFileAndSavedChoice) {
    TemporaryDirectory folder;
    writePdf(folder / "a.pdf", 2);
    const std::string source = (folder / "a.pdf").string();
    // The page mode names its form among the page resources; the stamp annotation is a
    // /Stamp annotation (both dictionaries are written uncompressed).
    auto drawnIntoPage = [&](const std::vector<std::string>& options) {
        // Every call writes to the same copy.pdf, so the file read below is the one the latest
        // options produced.
        std::vector<std::string> arguments{"export", source, "-o", (folder / "copy.pdf").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        CommandResult result = runCli(arguments);
        EXPECT_EQ(result.status, 0) << result.errors;
        const std::string copy = readFile(folder / "copy.pdf");
        // Both conditions are needed: the form must be there and the annotation must not, so a
        // copy watermarked in both ways does not count as drawn into the page.
        return copy.find("/QuillaryWatermark0") != std::string::npos &&
               copy.find("/Stamp") == std::string::npos;
    };
    EXPECT_FALSE(drawnIntoPage({})) << "the stamp annotation by default";
    EXPECT_TRUE(drawnIntoPage({"--pdf-watermark", "page"}));
    EXPECT_FALSE(drawnIntoPage({"--pdf-watermark", "annotation"}));

    // settings prints the choice beside the watermark; the file it writes carries it back.
    nlohmann::json printed = nlohmann::json::parse(runCli({"settings"}).output);
    EXPECT_EQ(printed["pdfWatermark"], "annotation");
    // Changes one member of what the tool printed, so the rest remains a complete settings file
    // that it accepts.
    printed["pdfWatermark"] = "page";
    writeFile(folder / "settings.json", printed.dump());
    const std::string settingsFile = (folder / "settings.json").string();
    EXPECT_TRUE(drawnIntoPage({"--settings", settingsFile}));
    // The option and the file disagree, and the option wins.
    EXPECT_FALSE(drawnIntoPage({"--settings", settingsFile, "--pdf-watermark", "annotation"}));
    EXPECT_EQ(nlohmann::json::parse(runCli({"settings", settingsFile}).output)["pdfWatermark"],
              "page");

    // The saved choice, as the window saves it.
    const std::filesystem::path preferences =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "quillary" / "preferences.json";
    // The tool's real preferences file is changed below, so its content, or the fact that there
    // was none, is kept to be put back. XDG_CONFIG_HOME must be set wherever these tests run.
    const bool hadPreferences = std::filesystem::exists(preferences);
    const std::string previous = hadPreferences ? readFile(preferences) : std::string();
    // Starts from the saved preferences, if there are any, so that others among them, such as the
    // language, stay in force.
    nlohmann::json saved =
        hadPreferences ? nlohmann::json::parse(previous) : nlohmann::json::object();
    saved["pdfWatermark"] = "page";
    std::filesystem::create_directories(preferences.parent_path());
    writeFile(preferences, saved.dump());
    // With no option and no settings file, the saved choice decides. These are EXPECT checks, not
    // ASSERT, so a failed one still goes on to restore the preferences.
    EXPECT_TRUE(drawnIntoPage({}));
    EXPECT_EQ(nlohmann::json::parse(runCli({"settings"}).output)["pdfWatermark"], "page");
    // Later runs read the same file, so it goes back to what it was, or away if it did not exist.
    if (hadPreferences)
        writeFile(preferences, previous);
    else
        std::filesystem::remove(preferences);

    CommandResult wrong = runCli(
        {"export", source, "-o", (folder / "x.pdf").string(), "--pdf-watermark", "flattened"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.errors.find("--pdf-watermark"), std::string::npos) << wrong.errors;
    // "stamp" is no accepted value, though the annotation it suggests is; the words are "page" and
    // "annotation".
    printed["pdfWatermark"] = "stamp";
    writeFile(folder / "settings.json", printed.dump());
    CommandResult badFile =
        runCli({"export", source, "-o", (folder / "x.pdf").string(), "--settings", settingsFile});
    EXPECT_EQ(badFile.status, 2);
    // The bad value sits in the file, so the message names --settings, the option that brought it
    // in, and not --pdf-watermark.
    EXPECT_NE(badFile.errors.find("--settings"), std::string::npos) << badFile.errors;
    // Both refused runs aimed at this path, and neither may have created it.
    EXPECT_FALSE(std::filesystem::exists(folder / "x.pdf"));
}

// The cases are no command, a command without its files, an unknown command, and a job count of
// zero. The last is refused for its option with status 2, so /a.png does not have to exist.
TEST(CommandLine, UsageErrorsExitWithTwo) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"inspect"}, {"nonsense"}, {"export", "/a.png", "-d", "/tmp", "--jobs", "0"}}) {
        CommandResult result = runCli(arguments);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
        EXPECT_FALSE(result.errors.empty());
    }
}

} // namespace
} // namespace quillary::test

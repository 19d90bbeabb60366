// Presets on the command line: the presets command, --preset on export, size and preview.

#include "core/presets/PresetFolder.h"
#include "tests/cli/CommandLine.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <set>
#include <vips/vips8>

namespace quillary::test {
namespace {

// A photo-like picture: a gradient, so that encoders have something to work on.
void writePhoto(const std::filesystem::path& file) {
    // Band 0 of xyz holds each pixel's column and band 1 its row. With x up to 319 and y up to 199
    // the largest values are 223.3, 199 and 195.2, so the cast to 8 bits clips nothing and the
    // gradient stays smooth.
    vips::VImage x = vips::VImage::xyz(320, 200)[0];
    vips::VImage y = vips::VImage::xyz(320, 200)[1];
    vips::VImage picture =
        (x * 0.7).bandjoin(y).bandjoin(x * 0.3 + y * 0.5).cast(VIPS_FORMAT_UCHAR);
    // The copy changes only the header, so that the three computed bands count as sRGB colour. The
    // writer is then picked by the suffix of the file name.
    picture.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file(file.c_str());
}

// The file names are fixed, since the cases below build their --logo paths from them. One logo is
// a vector drawing and the other a bitmap with transparency, which gives the exports both kinds to
// place.
void writeLogos(const TemporaryDirectory& folder) {
    writeFile(folder / "logo.svg",
              R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="30">)"
              R"(<circle cx="30" cy="15" r="14" fill="#d02020"/></svg>)");
    // The black image only lends its 50 by 20 size: new_from_image fills every pixel with the four
    // given values. The last one is alpha, 160 of 255, so the logo is about 63% opaque before any
    // --opacity is applied.
    vips::VImage::black(50, 20, vips::VImage::option()->set("bands", 4))
        .new_from_image({30, 90, 200, 160})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file((folder / "logo.png").c_str());
}

// Every test with a preset folder of its own, which the tool it starts inherits.
class PresetCommand : public testing::Test {
protected:
    // Has to run before the first runCli, because a child process gets its environment when it
    // starts. PresetFolder::standard() in the test bodies relies on the same variable to find the
    // folder the tool wrote to.
    void SetUp() override {
        if (const char* before = std::getenv("XDG_CONFIG_HOME"))
            saved_ = before;
        ::setenv("XDG_CONFIG_HOME", configuration_.path().c_str(), 1);
    }
    // A variable that was unset before comes back as an empty string, which the XDG rules treat
    // like an unset one.
    void TearDown() override { ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1); }

private:
    // Built with the fixture, before SetUp needs its path, and destroyed only after TearDown has
    // pointed the variable elsewhere.
    TemporaryDirectory configuration_;
    std::string saved_;
};

// Two PDFs hold the same document: the same object graph from the catalogue down, streams
// compared by their decoded data, whatever the object numbers. The file's identifier and
// dates differ from one run to the next and are left out.
class SameDocument {
public:
    // Every nested comparison comes back through this operator, so the innermost pair that differs
    // is the first to be recorded. A page count of 2 against 3 is reported as "2 ≠ 3" and not as
    // the two catalogues that contain it.
    bool operator()(QPDFObjectHandle left, QPDFObjectHandle right) {
        if (!same(left, right)) {
            // The callers further out fail as well while the recursion unwinds; without this test
            // they would overwrite the precise place with their own, larger objects.
            if (difference_.empty())
                difference_ = left.unparse() + " ≠ " + right.unparse();
            return false;
        }
        return true;
    }
    // Empty until a comparison has failed.
    const std::string& difference() const { return difference_; }

private:
    // Does the comparing for operator() and recurses through that operator instead of itself, so
    // that a mismatch at any depth is noted.
    bool same(QPDFObjectHandle left, QPDFObjectHandle right) {
        // PDF graphs have cycles, such as a page whose /Parent leads back to the page tree, and
        // would recurse forever without this. A pair met again counts as equal here: if its first
        // visit finds a difference, that visit already makes the whole result false. Object 5
        // against 7 and 5 against 8 are separate pairs, and both are compared.
        if (left.isIndirect() && right.isIndirect()) {
            if (!compared_.insert({left.getObjGen().unparse(), right.getObjGen().unparse()}).second)
                return true;
        }
        // From here on a question asked of the left object holds for the right one too. An integer
        // 1 and a real 1.0 have different type codes and so differ.
        if (left.getTypeCode() != right.getTypeCode())
            return false;
        if (left.isStream()) {
            // qpdf_dl_all undoes lossy filters such as JPEG as well as the lossless ones. A stream
            // that qpdf cannot decode makes getStreamData throw, which fails the test instead of
            // passing unnoticed.
            const std::shared_ptr<Buffer> leftData = left.getStreamData(qpdf_dl_all);
            const std::shared_ptr<Buffer> rightData = right.getStreamData(qpdf_dl_all);
            // The sizes must be compared before the bytes: std::equal takes its length from the
            // left buffer alone and would read past the end of a shorter right one. If the
            // dictionaries match but the data do not, the difference names the two streams by
            // their references.
            return (*this)(left.getDict(), right.getDict()) &&
                   leftData->getSize() == rightData->getSize() &&
                   std::equal(leftData->getBuffer(), leftData->getBuffer() + leftData->getSize(),
                              rightData->getBuffer());
        }
        if (left.isDictionary()) {
            std::set<std::string> keys = left.getKeys(), otherKeys = right.getKeys();
            // The keys are removed from both sides at every level, so one that only one file has
            // does no harm: /Type with /ModDate against /Type alone leaves two equal sets. /Length
            // is the encoded size, which says nothing about the decoded data compared above.
            for (const char* volatileKey : {"/ID", "/CreationDate", "/ModDate", "/Length"}) {
                keys.erase(volatileKey);
                otherKeys.erase(volatileKey);
            }
            // With equal key sets, the loop over the left keys also covers the right dictionary.
            if (keys != otherKeys)
                return false;
            for (const std::string& key : keys)
                if (!(*this)(left.getKey(key), right.getKey(key)))
                    return false;
            return true;
        }
        // Order counts in an array, so items are paired by index. The lengths are checked first,
        // which keeps the index valid on both sides.
        if (left.isArray()) {
            if (left.getArrayNItems() != right.getArrayNItems())
                return false;
            for (int index = 0; index < left.getArrayNItems(); ++index)
                if (!(*this)(left.getArrayItem(index), right.getArrayItem(index)))
                    return false;
            return true;
        }
        return left.unparse() == right.unparse();
    }

    // Pairs of left and right object numbers, kept for the life of the object. Numbers mean
    // something only within their own file, so each pair of documents needs a new SameDocument.
    std::set<std::pair<std::string, std::string>> compared_;
    std::string difference_;
};

// Pictures must match byte for byte, while PDFs are compared from the catalogue down. The result
// carries a message, so a failed EXPECT_TRUE shows where the documents part.
testing::AssertionResult sameCopies(const std::filesystem::path& left,
                                    const std::filesystem::path& right) {
    const std::string leftBytes = readFile(left), rightBytes = readFile(right);
    if (!leftBytes.starts_with("%PDF"))
        return leftBytes == rightBytes ? testing::AssertionSuccess()
                                       : testing::AssertionFailure() << "the files differ";
    // processMemoryFile does not copy the bytes. The two strings are declared before the QPDF
    // objects and therefore outlive them, which qpdf needs because it reads objects only when they
    // are asked for.
    QPDF leftPdf, rightPdf;
    leftPdf.processMemoryFile("left", leftBytes.data(), leftBytes.size());
    rightPdf.processMemoryFile("right", rightBytes.data(), rightBytes.size());
    SameDocument same;
    if (same(leftPdf.getRoot(), rightPdf.getRoot()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the documents differ at " << same.difference();
}

// Takes its first list by value, so the command words can be written in place and the shared
// option list stays unchanged. The added options come after those words.
std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// Exports each source three ways, with the options spelled out, with the preset's name and with
// the path of its file, and expects the same copy each time. The copy made from plain options is
// the reference for the other two.
TEST_F(PresetCommand, ExportsFromAPresetAreThoseOfItsOptions) {
    TemporaryDirectory folder;
    writePhoto(folder / "photo.png");
    writePdf(folder / "scan.pdf", 2);
    writeLogos(folder);
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    // Between them the cases cover a text and both logo kinds, three picture formats, and
    // watermarks written into the page as well as annotations. An option that a preset fails to
    // keep shows up as a difference only if a case sets it to something other than its default.
    const Case cases[] = {
        {"text",
         {"--text",
          "Review copy · {file}",
          "--layout",
          "single",
          "--angle",
          "-20",
          "--color",
          "C01818",
          "--opacity",
          "0.6",
          "--x",
          "0.8",
          "--y",
          "0.2",
          "--format",
          "jpeg",
          "--turns",
          "1",
          "--resize",
          "200x200",
          "--target",
          "9KB",
          "--quality",
          "0.8",
          "--pdf",
          "lossless",
          "--pdf-watermark",
          "page"}},
        {"svg logo",
         {"--logo", (folder / "logo.svg").string(), "--layout", "tiled", "--scale", "0.1",
          "--spacing", "0.3", "--format", "png", "--compression", "lossless", "--pdf-watermark",
          "annotation"}},
        {"png logo",
         {"--logo", (folder / "logo.png").string(), "--opacity", "0.9", "--stretch", "--resize",
          "100x90", "--format", "tiff", "--pdf-watermark", "page"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandResult saved = runCli(joined({"presets", "save", c.name}, c.options));
        ASSERT_EQ(saved.status, 0) << saved.errors;
        // Saving prints a JSON object whose "file" is the path of the stored preset. That path is
        // given to --preset further down in place of the name.
        const std::string presetFile = nlohmann::json::parse(saved.output)["file"];
        for (const char* source : {"photo.png", "scan.pdf"}) {
            SCOPED_TRACE(source);
            const std::string input = (folder / source).string();
            const std::string byOptions = (folder / "by-options").string();
            const std::string byName = (folder / "by-name").string();
            const std::string byFile = (folder / "by-file").string();
            CommandResult direct = runCli(joined({"export", input, "-o", byOptions}, c.options));
            ASSERT_EQ(direct.status, 0) << direct.errors;
            CommandResult named = runCli({"export", input, "-o", byName, "--preset", c.name});
            ASSERT_EQ(named.status, 0) << named.errors;
            CommandResult file = runCli({"export", input, "-o", byFile, "--preset", presetFile});
            ASSERT_EQ(file.status, 0) << file.errors;
            // The photo takes the byte comparison and the scan the object graph, as sameCopies
            // decides from the first bytes of the left file.
            EXPECT_TRUE(sameCopies(byName, byOptions));
            EXPECT_TRUE(sameCopies(byFile, byOptions));
            // The next source uses the same three names. With the old copies gone, an export that
            // wrote nothing cannot pass on a file left over from the photo.
            std::filesystem::remove(byOptions);
            std::filesystem::remove(byName);
            std::filesystem::remove(byFile);

            // size and preview take the preset as well.
            CommandResult sized = runCli({"size", input, "--json", "--preset", c.name});
            CommandResult sizedByOptions = runCli(joined({"size", input, "--json"}, c.options));
            ASSERT_EQ(sized.status, 0) << sized.errors;
            // Compared as text, so the order and the formatting of the JSON fields have to agree
            // as well as the numbers.
            EXPECT_EQ(sized.output, sizedByOptions.output);
            // Here only the exit status counts; the pixels of the preview are not compared.
            CommandResult preview =
                runCli({"preview", input, "-o", (folder / "p.png").string(), "--preset", c.name});
            ASSERT_EQ(preview.status, 0) << preview.errors;
        }
    }
}

// Uses the size command to see which settings are in force, since it reports width, extension and
// byte count without a copy to open.
TEST_F(PresetCommand, OptionsBesideAPresetOverrideItsMembers) {
    TemporaryDirectory folder;
    writePhoto(folder / "photo.png");
    const std::string photo = (folder / "photo.png").string();
    // The photo is 320 by 200, so its width is what meets the 160x160 limit first. That is why the
    // checks below read the width.
    ASSERT_EQ(runCli({"presets", "save", "Small", "--format", "jpeg", "--resize", "160x160",
                      "--quality", "0.5", "--text", "A"})
                  .status,
              0);
    // Puts the given options after the fixed arguments in the order they are written, which lets a
    // case place --resize before or after --preset.
    auto size = [&](const std::vector<std::string>& options) {
        CommandResult result = runCli(joined({"size", photo, "--json"}, options));
        EXPECT_EQ(result.status, 0) << result.errors;
        return nlohmann::json::parse(result.output);
    };
    const nlohmann::json preset = size({"--preset", "Small"});
    EXPECT_EQ(preset["width"], 160);
    EXPECT_EQ(preset["extension"], "jpg");
    // An option given with the preset wins over its member, wherever it is written.
    EXPECT_EQ(size({"--resize", "80x80", "--preset", "Small"})["width"], 80);
    EXPECT_EQ(size({"--preset", "Small", "--format", "png"})["extension"], "png");
    // The format came from the command line, yet the width is still the preset's: an option
    // replaces its own member and leaves the others in force.
    EXPECT_EQ(size({"--preset", "Small", "--format", "png"})["width"], 160);
    // Repeating the stored quality changes nothing in the report, while 0.95 changes the byte
    // count. Together the two lines show that the preset's quality was really applied.
    EXPECT_EQ(size({"--preset", "Small", "--quality", "0.5"}), preset);
    EXPECT_NE(size({"--preset", "Small", "--quality", "0.95"})["bytes"], preset["bytes"]);
}

// Follows one preset folder through its life, so the steps build on each other: the later counts
// and names depend on which presets were saved, written by hand or deleted before.
TEST_F(PresetCommand, ListsSavesReplacesAndDeletes) {
    TemporaryDirectory folder;
    // No presets is not an error: exit status 0 and no output at all.
    CommandResult empty = runCli({"presets"});
    EXPECT_EQ(empty.status, 0) << empty.errors;
    EXPECT_EQ(empty.output, "");

    ASSERT_EQ(runCli({"presets", "save", "Draft", "--text", "DRAFT"}).status, 0);
    // Saving under a name in use replaces the preset. The listing below shows one Draft, with the
    // two recipients that only this second call gave.
    CommandResult replaced = runCli({"presets", "save", "Draft", "--text", "DRAFT 2", "--pdf",
                                     "lossless", "--recipient", "Ann", "--recipient", "Bo"});
    ASSERT_EQ(replaced.status, 0) << replaced.errors;
    writeFile(folder / "logo.svg",
              R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>)");
    ASSERT_EQ(runCli({"presets", "save", "Badge", "--logo", (folder / "logo.svg").string()}).status,
              0);
    const std::filesystem::path presets = PresetFolder::standard().folder();
    // Readable JSON, but with a version the tool refuses. It has no name member, and the listing
    // shows it under its file name without the extension.
    writeFile(presets / "broken.json", "{\"format\": \"quillary-preset\", \"version\": 7}");

    // The language is fixed because the reason is compared word for word.
    CommandResult listed = runCli({"--language", "en", "presets"});
    ASSERT_EQ(listed.status, 0) << listed.errors;
    const std::vector<nlohmann::json> lines = jsonLines(listed.output);
    // One line per preset, sorted without regard to case: Badge, broken, Draft. By plain byte
    // order "Draft" would come before "broken", because capitals sort first.
    ASSERT_EQ(lines.size(), 3u) << listed.output;
    EXPECT_EQ(lines[0]["name"], "Badge");
    EXPECT_EQ(lines[0]["watermark"], "logo");
    EXPECT_EQ(lines[0]["damaged"], false);
    EXPECT_EQ(lines[1]["name"], "broken");
    EXPECT_EQ(lines[1]["damaged"], true);
    EXPECT_EQ(lines[1]["reason"],
              "Preset format version 7 cannot be read; it needs a newer Quillary.");
    EXPECT_EQ(lines[2]["name"], "Draft");
    EXPECT_EQ(lines[2]["watermark"], "text");
    // Only --pdf was given when saving. The other settings are listed with their default values.
    EXPECT_EQ(lines[2]["output"], "--compression quality --quality 0.9 --pdf lossless "
                                  "--pdf-watermark annotation");
    EXPECT_EQ(lines[2]["recipients"], 2);
    EXPECT_EQ(lines[2]["file"], (presets / "Draft.json").string());

    // A damaged preset is never applied, and says why.
    writePdf(folder / "a.pdf", 1);
    // A preset that cannot be read stops the export with status 2 before the output file is
    // created.
    CommandResult damaged =
        runCli({"export", (folder / "a.pdf").string(), "-o", (folder / "b.pdf").string(),
                "--preset", "broken", "--language", "en"});
    EXPECT_EQ(damaged.status, 2);
    EXPECT_NE(damaged.errors.find("version 7"), std::string::npos) << damaged.errors;
    EXPECT_FALSE(std::filesystem::exists(folder / "b.pdf"));

    // The preset's recipients need a folder, and each gets a copy; named ones replace them.
    CommandResult one = runCli({"export", (folder / "a.pdf").string(), "-o",
                                (folder / "b.pdf").string(), "--preset", "Draft"});
    EXPECT_EQ(one.status, 2);
    EXPECT_NE(one.errors.find("recipients"), std::string::npos) << one.errors;
    TemporaryDirectory out;
    CommandResult copies = runCli({"export", (folder / "a.pdf").string(), "-d", out.path().string(),
                                   "--preset", "Draft", "--json"});
    ASSERT_EQ(copies.status, 0) << copies.errors;
    // Ann and Bo each get a copy of the one source.
    EXPECT_EQ(nlohmann::json::parse(copies.output)["copies"].size(), 2u);
    CommandResult named = runCli({"export", (folder / "a.pdf").string(), "-d", out.path().string(),
                                  "--preset", "Draft", "--recipient", "Cy", "--json"});
    ASSERT_EQ(named.status, 0) << named.errors;
    // If Cy were added to the stored recipients instead of replacing them, the first copy would be
    // Ann's.
    EXPECT_EQ(nlohmann::json::parse(named.output)["copies"][0]["recipient"], "Cy");

    // Usage errors: exit status 2, nothing changed.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"presets", "delete", "Nobody"},
             {"presets", "save"},
             {"presets", "save", " "},
             {"presets", "save", std::string(101, 'x')},
             {"presets", "rename", "Draft"},
             {"presets", "--text", "x"},
             {"presets", "delete", "Draft", "--text", "x"},
             {"size", (folder / "a.pdf").string(), "--preset", "Nobody"},
             {"preview", (folder / "a.pdf").string(), "-o", (folder / "p.png").string(), "--preset",
              "Nobody"}}) {
        // The list mixes missing, blank and overlong names, an unknown subcommand, options where
        // none belong, and presets that do not exist.
        CommandResult result = runCli(arguments);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments) << result.errors;
    }
    // Still three presets, so none of the refused commands deleted Draft or saved something new.
    EXPECT_EQ(jsonLines(runCli({"presets"}).output).size(), 3u);

    EXPECT_EQ(runCli({"presets", "delete", "Draft"}).status, 0);
    // Deleting goes by the listed name and does not need the contents to be readable.
    EXPECT_EQ(runCli({"presets", "delete", "broken"}).status, 0) << "damaged ones too";
    const std::vector<nlohmann::json> left = jsonLines(runCli({"presets"}).output);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["name"], "Badge");
    runCli({"presets", "delete", "Badge"});
}

// The copy at `file` opens with `password`.
bool opensWith(const std::filesystem::path& file, const std::string& password) {
    QPDF pdf;
    // Set before the file is read, so that qpdf's warnings stay out of the test output.
    pdf.setSuppressWarnings(true);
    try {
        // A wrong password raises QPDFExc and gives false. A missing file raises a different
        // exception, which is not caught here, so a copy that was never written cannot pass for a
        // protected one.
        pdf.processFile(file.c_str(), password.c_str());
    } catch (const QPDFExc&) {
        return false;
    }
    return true;
}

// Checks that a preset stores how the password is obtained, generated or shared, while the
// password itself stays with the copy or with the user.
TEST_F(PresetCommand, ProtectionTravelsWithThePresetButNeverAPassword) {
    TemporaryDirectory folder;
    writePdf(folder / "a.pdf", 1);
    // The line break is not part of the password, as the check with "hunter2 horse" below
    // confirms.
    writeFile(folder / "password.txt", "hunter2 horse\n");
    const std::string source = (folder / "a.pdf").string();

    CommandResult saved = runCli({"presets", "save", "Contracts", "--text", "Review copy",
                                  "--protect", "--open-password", "generated", "--allow",
                                  "print-low"});
    ASSERT_EQ(saved.status, 0) << saved.errors;
    EXPECT_EQ(jsonLines(saved.output).at(0)["output"],
              "--compression quality --quality 0.9 --pdf standard --pdf-watermark annotation "
              "--protect --open-password generated --allow print-low");

    // Without --protect: the preset protects, with a password of its own for the copy.
    CommandResult generated = runCli(
        {"export", source, "-o", (folder / "generated.pdf").string(), "--preset", "Contracts",
         "--json"});
    ASSERT_EQ(generated.status, 0) << generated.errors;
    const nlohmann::json written = nlohmann::json::parse(generated.output);
    EXPECT_EQ(written["protected"], true);
    // A PDF that needs no password opens with an empty one, so this shows the encryption is real
    // and not just reported.
    EXPECT_FALSE(opensWith(folder / "generated.pdf", ""));
    EXPECT_TRUE(opensWith(folder / "generated.pdf", written["password"].get<std::string>()));

    // A preset keeps no password: not when saved, and a shared one is asked for when used.
    CommandResult withFile = runCli({"presets", "save", "Shared", "--protect",
                                     "--open-password-file", (folder / "password.txt").string()});
    EXPECT_EQ(withFile.status, 2);
    EXPECT_NE(withFile.errors.find("never keeps a password"), std::string::npos)
        << withFile.errors;
    // Saving a preset with a password file was just refused, so one that asks for a shared
    // password is made by hand from Contracts, with only its name and password mode changed.
    nlohmann::json shared =
        nlohmann::json::parse(readFile(PresetFolder::standard().folder() / "Contracts.json"));
    shared["name"] = "Shared";
    shared["pdf"]["protection"]["openPassword"] = "shared";
    writeFile(PresetFolder::standard().folder() / "Shared.json", shared.dump());
    CommandResult asked = runCli(
        {"export", source, "-o", (folder / "shared.pdf").string(), "--preset", "Shared"});
    EXPECT_EQ(asked.status, 2);
    EXPECT_NE(asked.errors.find("--open-password-file"), std::string::npos) << asked.errors;
    EXPECT_FALSE(std::filesystem::exists(folder / "shared.pdf"));
    // The same command with the password file added succeeds. It has no --protect either: the
    // preset supplies the protection that the option needs.
    CommandResult given = runCli({"export", source, "-o", (folder / "shared.pdf").string(),
                                  "--preset", "Shared", "--open-password-file",
                                  (folder / "password.txt").string()});
    ASSERT_EQ(given.status, 0) << given.errors;
    EXPECT_TRUE(opensWith(folder / "shared.pdf", "hunter2 horse"));
    EXPECT_FALSE(opensWith(folder / "shared.pdf", ""));
    // Placed last, so it searches what the refused save and both uses of the shared preset left in
    // the folder.
    for (const auto& entry : std::filesystem::directory_iterator(PresetFolder::standard().folder()))
        EXPECT_EQ(readFile(entry.path()).find("hunter2"), std::string::npos) << entry.path();
}

} // namespace
} // namespace quillary::test

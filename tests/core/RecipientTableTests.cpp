// Recipients read from CSV and TSV files: the header, RFC 4180 quoting, the byte-order mark
// and the faults that name their line.

#include "core/model/RecipientTable.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

// A test name made of a case's label: letters and digits kept, everything else '_'.
std::string caseName(const char* label) {
    // GoogleTest puts these names into the test's full name, where spaces and punctuation are not
    // allowed. Labels in one suite must differ in more than punctuation, or two cases would end up
    // with the same name.
    std::string name;
    // The cast matters because `std::isalnum` is undefined for negative values, which a plain
    // `char` can hold.
    for (const char* character = label; *character != 0; ++character)
        name += std::isalnum(static_cast<unsigned char>(*character)) ? *character : '_';
    return name;
}

struct TableCase {
    const char* label;
    RecipientFileFormat format;
    std::string content;
    // Each expected recipient lists the name, the email, the password and the line its row starts
    // on. That line is 0 for the plain format of one name per line.
    std::vector<Recipient> expected;
};

class ReadRecipients : public testing::TestWithParam<TableCase> {};

TEST_P(ReadRecipients, ReadsEveryRow) {
    EXPECT_EQ(readRecipients(GetParam().content, GetParam().format), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ReadRecipients,
    testing::Values(
        TableCase{"csv",
                  RecipientFileFormat::csv,
                  "name,email,password\r\nAlice Martin,alice@example.org,s3cret\r\n"
                  "Bob,,\r\n",
                  {{"Alice Martin", "alice@example.org", "s3cret", 2}, {"Bob", "", "", 3}}},
        TableCase{"quoting",
                  RecipientFileFormat::csv,
                  "name,password\n\"Martin, Alice\",\"pa\"\"ss,word\"\n\"Line\nbreak\",x\n",
                  {{"Martin, Alice", "", "pa\"ss,word", 2}, {"Line\nbreak", "", "x", 3}}},
        TableCase{"byte order mark, other columns, any order and letter case",
                  RecipientFileFormat::csv,
                  "\xEF\xBB\xBF"
                  "Department, Password ,NAME,E-mail,Email\n"
                  "Sales,pw1,李雷,ignored,li@example.cn\n",
                  {{"李雷", "li@example.cn", "pw1", 2}}},
        TableCase{"short rows, blank rows, spaces, no line break at the end",
                  RecipientFileFormat::csv,
                  "\n name , email\n\n  Alice  \n,\nBob , b@x.org",
                  {{"Alice", "", "", 4}, {"Bob", "b@x.org", "", 6}}},
        TableCase{"a quote inside an unquoted field is text",
                  RecipientFileFormat::csv,
                  "name\nO\"Brien\n",
                  {{"O\"Brien", "", "", 2}}},
        TableCase{"tsv",
                  RecipientFileFormat::tsv,
                  "name\temail\tpassword\nAlice, Martin\ta@x.org\t\"say \"\"hi\"\"\"\n",
                  {{"Alice, Martin", "a@x.org", "say \"hi\"", 2}}},
        TableCase{"lines",
                  RecipientFileFormat::lines,
                  "\xEF\xBB\xBFname\nAlice\r\nAlice\n\n",
                  {{"name", "", "", 0}, {"Alice", "", "", 0}}}),
    [](const testing::TestParamInfo<TableCase>& tested) { return caseName(tested.param.label); });

struct FaultCase {
    const char* label;
    RecipientFileFormat format;
    std::string content;
    RecipientTableProblem problem;
    // Counted from one, and also expected in the text of the message.
    std::size_t line;
};

class RecipientTableFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(RecipientTableFaults, NameTheProblemAndTheLine) {
    try {
        readRecipients(GetParam().content, GetParam().format);
        // Reached when nothing was thrown. An exception of another type is not caught here and
        // fails the test by itself.
        ADD_FAILURE() << "read without error";
    } catch (const RecipientTableError& error) {
        EXPECT_EQ(error.problem(), GetParam().problem);
        EXPECT_EQ(error.line(), GetParam().line);
        EXPECT_NE(std::string(error.what()).find("line " + std::to_string(GetParam().line)),
                  std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RecipientTableFaults,
    testing::Values(FaultCase{"no name column", RecipientFileFormat::csv,
                              "\nemail,password\na@x.org,pw\n", RecipientTableProblem::noNameColumn,
                              2},
                    FaultCase{"empty file", RecipientFileFormat::tsv, "",
                              RecipientTableProblem::noNameColumn, 1},
                    FaultCase{"empty name", RecipientFileFormat::csv,
                              "name,email\nAlice,\n  ,b@x.org\n", RecipientTableProblem::emptyName,
                              3},
                    FaultCase{"empty name after a quoted line break", RecipientFileFormat::csv,
                              "name,note\nAlice,\"two\nlines\"\n,c@x.org\n",
                              RecipientTableProblem::emptyName, 4},
                    FaultCase{"unclosed quote", RecipientFileFormat::csv,
                              "name\nAlice\n\"Bob\nCarol\n", RecipientTableProblem::badQuotes, 3},
                    FaultCase{"text after a closing quote", RecipientFileFormat::csv,
                              "name\n\"Bob\"x\n", RecipientTableProblem::badQuotes, 2},
                    FaultCase{"repeated name", RecipientFileFormat::csv,
                              "name\nAlice\nBob\nAlice\n", RecipientTableProblem::repeatedName, 4},
                    FaultCase{"password too long", RecipientFileFormat::csv,
                              "name,password\nAlice," + std::string(128, 'p') + "\n",
                              RecipientTableProblem::unusablePassword, 2},
                    FaultCase{"not UTF-8", RecipientFileFormat::csv, "name\nAlice\nB\xFFob\n",
                              RecipientTableProblem::notUtf8, 3}),
    [](const testing::TestParamInfo<FaultCase>& tested) { return caseName(tested.param.label); });

TEST(RecipientTableFaults, NeverQuoteThePassword) {
    // At 136 characters the password is longer than the 128 refused above, so the error is certain
    // to concern it. The distinct ending is what the message is searched for.
    const std::string password = std::string(130, 'q') + "secret";
    try {
        readRecipients("name,password\nAlice," + password + "\n", RecipientFileFormat::csv);
        ADD_FAILURE() << "read without error";
    } catch (const RecipientTableError& error) {
        EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
    }
}

// Letter case in the extension does not matter. "-" and "csv" have no extension, so they fall back
// to plain lines, although the second spells a known one.
TEST(RecipientFileFormat, FollowsTheExtension) {
    EXPECT_EQ(recipientFileFormat("people.csv"), RecipientFileFormat::csv);
    EXPECT_EQ(recipientFileFormat("/a/People.TSV"), RecipientFileFormat::tsv);
    EXPECT_EQ(recipientFileFormat("people.txt"), RecipientFileFormat::lines);
    EXPECT_EQ(recipientFileFormat("-"), RecipientFileFormat::lines);
    EXPECT_EQ(recipientFileFormat("csv"), RecipientFileFormat::lines);
}

} // namespace
} // namespace quillary

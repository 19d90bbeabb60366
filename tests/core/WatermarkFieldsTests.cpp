/*
 * Checks how fields in braces are replaced in watermark text. A table of typed and painted pairs
 * runs through fillFields with one fixed set of values, and further tests clear or change single
 * values to see what is painted then. The rest covers holdsField, which looks for a field without
 * filling it, and the form of today's date.
 */
#include "core/model/WatermarkFields.h"

#include <gtest/gtest.h>
#include <regex>

namespace quillary {
namespace {

struct FieldCase {
    const char* typed;
    const char* painted;
};

class FillFields : public testing::TestWithParam<FieldCase> {};

// The values all differ, so a field filled from the wrong one shows up in the painted text.
FieldValues aliceOnPageThree() {
    FieldValues values;
    values.name = "Alice Martin";
    values.email = "alice@example.org";
    values.file = "contract.final";
    values.date = "2026-12-14";
    values.page = 3;
    values.pages = 236;
    return values;
}

TEST_P(FillFields, PaintsEachFieldAndKeepsEverythingElseAsTyped) {
    EXPECT_EQ(fillFields(GetParam().typed, aliceOnPageThree()), GetParam().painted);
}

// Braces are read from the left. In "{{{name}}}" the first two write "{", {name} is then filled
// and closed by the next brace, and the last two write "}".
INSTANTIATE_TEST_SUITE_P(
    Cases, FillFields,
    testing::Values(
        // Each field.
        FieldCase{"{name}", "Alice Martin"}, FieldCase{"{file}", "contract.final"},
        FieldCase{"{date}", "2026-12-14"}, FieldCase{"{page}", "3"}, FieldCase{"{pages}", "236"},
        FieldCase{"{name} · {date} · {page}/{pages}", "Alice Martin · 2026-12-14 · 3/236"},
        FieldCase{"仅供{name}使用\n{file}", "仅供Alice Martin使用\ncontract.final"},
        FieldCase{"{page}{page}", "33"},
        FieldCase{"{name} <{email}>", "Alice Martin <alice@example.org>"},
        // Escapes write one brace and are never read as a field.
        FieldCase{"{{name}}", "{name}"}, FieldCase{"{{", "{"}, FieldCase{"}}", "}"},
        FieldCase{"{{{name}}}", "{Alice Martin}"}, FieldCase{"a}}b{{c", "a}b{c"},
        // Unknown fields, as typed: letter case and spaces count.
        FieldCase{"{Name}", "{Name}"}, FieldCase{"{ name }", "{ name }"},
        FieldCase{"{recipient}", "{recipient}"}, FieldCase{"{}", "{}"},
        // Unclosed fields and lone braces, as typed; a later field is still filled.
        FieldCase{"{name", "{name"}, FieldCase{"50% {off", "50% {off"},
        FieldCase{"{ {name}", "{ Alice Martin"}, FieldCase{"}name{", "}name{"}, FieldCase{"{", "{"},
        FieldCase{"}", "}"},
        // Without fields, unchanged.
        FieldCase{"", ""}, FieldCase{"CONFIDENTIAL", "CONFIDENTIAL"},
        FieldCase{"name page date", "name page date"}));

TEST(FillFields, TextWithoutFieldsComesBackByteForByte) {
    // Bytes that are not UTF-8, NUL and line breaks pass through untouched.
    const std::string typed("\xff\xfe line\r\n\0tail \xe4\xbb\x85", 17);
    EXPECT_EQ(fillFields(typed, aliceOnPageThree()), typed);
}

TEST(FillFields, FieldsWithoutValueArePaintedAsTyped) {
    FieldValues values = aliceOnPageThree();
    values.name.clear();
    EXPECT_EQ(fillFields("For {name} ({file})", values), "For {name} (contract.final)");
    // Default values leave file and date empty but start page at 1, so {page} is filled even when
    // nothing was set.
    EXPECT_EQ(fillFields("{file} {date} {page}", FieldValues{}), "{file} {date} 1");
}

// An empty email alone does not tell the two situations apart, so the name decides: with a name,
// {email} becomes nothing; without one, both fields stay as typed.
TEST(FillFields, EmailIsEmptyForARecipientWithoutOneAndTypedWithoutRecipients) {
    FieldValues values = aliceOnPageThree();
    values.email.clear();
    EXPECT_EQ(fillFields("{name} <{email}>", values), "Alice Martin <>");
    values.name.clear();
    EXPECT_EQ(fillFields("{name} <{email}>", values), "{name} <{email}>");
}

TEST(FillFields, ValuesAreInsertedLiterally) {
    FieldValues values = aliceOnPageThree();
    // The name holds a field and doubled braces. They come out unchanged while the typed {page}
    // becomes 3, so inserted values must not be scanned again.
    values.name = "{page} }} {{";
    EXPECT_EQ(fillFields("{name}/{page}", values), "{page} }} {{/3");
}

TEST(HoldsField, FindsOnlyRealFields) {
    EXPECT_TRUE(holdsField("Copy for {name}", "name"));
    EXPECT_TRUE(holdsField("{page}/{pages}", "page"));
    EXPECT_TRUE(holdsField("{page}/{pages}", "pages"));
    // "page" is the start of "pages", so a match has to reach the closing brace.
    EXPECT_FALSE(holdsField("{pages}", "page"));
    EXPECT_FALSE(holdsField("{{name}}", "name"));
    EXPECT_FALSE(holdsField("{name", "name"));
    EXPECT_FALSE(holdsField("name", "name"));
}

TEST(TodayIsoDate, IsAnIsoDay) {
    // The pattern checks the form, not the calendar: it would accept 2026-19-39, and only years
    // from 2000 to 2099.
    EXPECT_TRUE(std::regex_match(todayIsoDate(), std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]")));
}

} // namespace
} // namespace quillary

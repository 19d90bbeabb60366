#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

/// One recipient of an export: who a copy is for. A plain value.
struct Recipient {
    /// `{name}` and the copy's file name; never empty once read.
    std::string name;
    /// `{email}`; empty when none was given.
    std::string email;
    /// The open password of this recipient's protected copies; empty when none was given.
    /// A secret: it is shown nowhere and written nowhere but into the copy's encryption.
    std::string password;
    /// The line of the table the recipient's row starts on, for messages; 0 for recipients
    /// not read from a table.
    std::size_t line = 0;

    bool operator==(const Recipient&) const = default;
};

/// How a recipients file is read.
enum class RecipientFileFormat {
    /// One name per line (recipientsFromLines, core/model/Recipients.h).
    lines,
    /// Comma-separated values with a header row (RFC 4180).
    csv,
    /// Tab-separated values with a header row, quoted as CSV is.
    tsv,
};

/// The format of the file at `path` by its extension: ".csv" and ".tsv" in any letter case
/// are tables; everything else, standard input ("-") included, is a list of lines.
RecipientFileFormat recipientFileFormat(const std::filesystem::path& path);

/// What is wrong with a recipients file.
enum class RecipientTableProblem {
    /// Not UTF-8 text.
    notUtf8,
    /// The header row (the first row that is not blank) has no `name` column, or the file
    /// has no rows at all.
    noNameColumn,
    /// A row that is not blank has an empty name.
    emptyName,
    /// A quoted field is not closed before the end of the file, or its closing quote is
    /// followed by something other than a separator or the end of the row.
    badQuotes,
    /// A name comes again: whose copy a file is would be ambiguous.
    repeatedName,
    /// A password is not usable (isUsablePassword, core/support/Passwords.h). The message
    /// never holds the password.
    unusablePassword,
};

/// A recipients file that cannot be used, with the line where the fault is (counted from
/// 1 as a text editor counts them; a row whose quoted fields span several lines is named by
/// its first line). what() is a short English description naming the line, never a
/// password; windows show their own translated text from problem() and line().
class RecipientTableError : public std::runtime_error {
public:
    RecipientTableError(RecipientTableProblem problem, std::size_t line);

    RecipientTableProblem problem() const noexcept { return problem_; }
    std::size_t line() const noexcept { return line_; }

private:
    RecipientTableProblem problem_;
    std::size_t line_;
};

/// Reads the recipients of a file's `content` in `format`. UTF-8 with or without a
/// byte-order mark.
///
/// Tables: the first row that is not blank names the columns; `name` is required, `email`
/// and `password` are optional (column names trimmed, in any letter case), other columns
/// are ignored. Fields follow RFC 4180: a field in double quotes may hold separators, line
/// breaks and doubled quotes (""), a quote inside an unquoted field is kept as it is; rows
/// end with "\r\n", "\n" or "\r"; a row with fewer fields than the header has the rest
/// empty. Every field is trimmed of surrounding spaces and tabs (a password too: spaces
/// typed after a separator are not part of it). Blank rows are skipped. Names come back in
/// the order of the rows.
///
/// Lines: every line a name (recipientsFromLines), without email or password.
///
/// Throws RecipientTableError for the first fault, in the order of the rows (notUtf8 first,
/// for the whole content). Nothing else but std::bad_alloc.
std::vector<Recipient> readRecipients(std::string_view content, RecipientFileFormat format);

/// The names of `recipients`, in order.
std::vector<std::string> recipientNames(const std::vector<Recipient>& recipients);

} // namespace quillary

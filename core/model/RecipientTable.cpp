/*
 * Turns the bytes of a recipient file into a list of recipients, either from plain lines or from a
 * comma- or tab-separated table with a header row. The entry point strips a byte order mark and
 * checks the encoding of the whole text first, so the table code can work byte by byte. A reader
 * then hands out one row at a time with its starting line, and the columns are found by header
 * name, in whatever order they stand. The first problem met is thrown with its line number, so a
 * caller gets a complete list or none.
 */
#include "core/model/RecipientTable.h"

#include "core/model/Recipients.h"
#include "core/support/Passwords.h"
#include "core/support/Unicode.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace quillary {
namespace {

// Each phrase continues "line N ", which the exception's constructor puts in front, so it has to
// start with a verb.
std::string describe(RecipientTableProblem problem) {
    switch (problem) {
    case RecipientTableProblem::notUtf8:
        return "is not UTF-8 text";
    case RecipientTableProblem::noNameColumn:
        return "has no \"name\" column in its header row";
    case RecipientTableProblem::emptyName:
        return "has a row without a name";
    case RecipientTableProblem::badQuotes:
        return "has a quoted field that is not closed properly";
    case RecipientTableProblem::repeatedName:
        return "names a recipient again";
    case RecipientTableProblem::unusablePassword:
        return "has a password that cannot be used (1 to 127 bytes, no control characters)";
    }
    return "cannot be read";
}

// Returns a view into the argument, so the text behind it must outlive the result. For "  ab " the
// first kept byte is 2 and the last is 3, giving substr(2, 2).
std::string_view trimmed(std::string_view field) {
    const std::size_t first = field.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return field.substr(first, field.find_last_not_of(" \t") + 1 - first);
}

// Changes only the bytes A to Z, whatever the locale, so multi-byte UTF-8 characters pass through
// intact.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& character : lower)
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    return lower;
}

// One row of a table and the line it starts on.
struct Row {
    std::vector<std::string> fields;
    std::size_t line = 1;
};

// Splits a table into rows of fields as RFC 4180 describes, counting lines as it goes.
class TableReader {
public:
    TableReader(std::string_view content, char separator)
        : content_(content), separator_(separator) {}

    // The next row; nothing at the end of the content.
    std::optional<Row> next() {
        // Content that ends in a line break stops here, without yielding an extra empty row.
        if (position_ >= content_.size())
            return std::nullopt;
        Row row;
        row.line = line_;
        std::string field;
        for (;;) {
            // A quote opens a quoted field only while nothing but blanks has been read; those
            // blanks are dropped. Later in a field it is an ordinary character, as in 5" pipe.
            if (position_ < content_.size() && content_[position_] == '"' &&
                trimmed(field).empty()) {
                field.clear();
                readQuoted(field, row.line);
            }
            // Ends a last row that has no line break. After a trailing separator the field is
            // empty here and still counts, so "a," gives two fields.
            if (position_ >= content_.size()) {
                row.fields.push_back(std::move(field));
                return row;
            }
            const char character = content_[position_];
            if (character == separator_) {
                row.fields.push_back(std::move(field));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // field is gathered.
                field.clear();
                ++position_;
            } else if (character == '\r' || character == '\n') {
                skipLineBreak();
                row.fields.push_back(std::move(field));
                return row;
            } else {
                field += character;
                ++position_;
            }
        }
    }

private:
    // Expects the position to be on a CR or LF. CR LF counts as one line, and a lone CR as one
    // too. The line count changes nowhere else, so breaks inside quoted fields must also pass
    // through here.
    void skipLineBreak() {
        if (content_[position_] == '\r' && position_ + 1 < content_.size() &&
            content_[position_ + 1] == '\n')
            ++position_;
        ++position_;
        ++line_;
    }

    // Reads a quoted field from its opening quote up to the separator or line end after its
    // closing quote; only spaces and tabs may stand between.
    void readQuoted(std::string& field, std::size_t rowLine) {
        ++position_;
        for (;;) {
            // The search for the closing quote has run to the end of the content, so the error
            // names the line where the row began, which is nearer the cause.
            if (position_ >= content_.size())
                throw RecipientTableError(RecipientTableProblem::badQuotes, rowLine);
            const char character = content_[position_];
            if (character == '"') {
                // A doubled quote stands for one literal quote: "a""b" in the file becomes a"b.
                if (position_ + 1 < content_.size() && content_[position_ + 1] == '"') {
                    field += '"';
                    position_ += 2;
                    continue;
                }
                ++position_;
                break;
            }
            if (character == '\r' || character == '\n') {
                const bool pair = character == '\r' && position_ + 1 < content_.size() &&
                                  content_[position_ + 1] == '\n';
                // The break is kept in the field as it was written, and the row goes on across it.
                field += pair ? "\r\n" : std::string(1, character);
                skipLineBreak();
                continue;
            }
            field += character;
            ++position_;
        }
        // The separator test matters for tab-separated tables: without it the tab after a closing
        // quote would be skipped as a blank, and the next field's text would be refused as
        // badQuotes.
        while (position_ < content_.size() &&
               (content_[position_] == ' ' || content_[position_] == '\t') &&
               content_[position_] != separator_)
            ++position_;
        if (position_ < content_.size() && content_[position_] != separator_ &&
            content_[position_] != '\r' && content_[position_] != '\n')
            throw RecipientTableError(RecipientTableProblem::badQuotes, line_);
    }

    std::string_view content_;
    char separator_;
    std::size_t position_ = 0;
    std::size_t line_ = 1;
};

bool isBlankRow(const Row& row) {
    return std::all_of(row.fields.begin(), row.fields.end(),
                       [](const std::string& field) { return trimmed(field).empty(); });
}

// The line of the first byte that is not part of well-formed UTF-8.
std::size_t lineOfMalformedText(std::string_view content) {
    std::size_t line = 1;
    std::size_t start = 0;
    // A line feed byte is never part of a multi-byte UTF-8 sequence, so cutting there splits no
    // valid character and each line can be checked alone.
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos)
            end = content.size();
        if (!isValidUtf8(content.substr(start, end - start)))
            return line;
        ++line;
        start = end + 1;
    }
    return line;
}

std::vector<Recipient> readTable(std::string_view content, char separator) {
    TableReader reader(content, separator);
    std::optional<Row> header;
    // Rows whose fields are all blank, such as ",,", may precede the header. The loop leaves
    // `header` empty only when the content ran out.
    while ((header = reader.next()) && isBlankRow(*header)) {
    }
    if (!header)
        throw RecipientTableError(RecipientTableProblem::noNameColumn, 1);
    std::optional<std::size_t> nameColumn, emailColumn, passwordColumn;
    for (std::size_t column = 0; column < header->fields.size(); ++column) {
        const std::string name = lowerAscii(trimmed(header->fields[column]));
        // Points at the slot this heading fills; other headings give null, and their columns are
        // ignored.
        std::optional<std::size_t>* target = name == "name"       ? &nameColumn
                                             : name == "email"    ? &emailColumn
                                             : name == "password" ? &passwordColumn
                                                                  : nullptr;
        // The first column of a name counts; a second one of the same name is ignored.
        if (target != nullptr && !*target)
            *target = column;
    }
    if (!nameColumn)
        throw RecipientTableError(RecipientTableProblem::noNameColumn, header->line);

    // A row shorter than the header is accepted: a field it lacks reads as empty, just like a
    // column the table doesn't have.
    auto field = [](const Row& row, const std::optional<std::size_t>& column) {
        return column && *column < row.fields.size() ? std::string(trimmed(row.fields[*column]))
                                                     : std::string();
    };
    std::vector<Recipient> recipients;
    std::unordered_set<std::string> names;
    while (std::optional<Row> row = reader.next()) {
        if (isBlankRow(*row))
            continue;
        Recipient recipient{field(*row, nameColumn), field(*row, emailColumn),
                            field(*row, passwordColumn), row->line};
        if (recipient.name.empty())
            throw RecipientTableError(RecipientTableProblem::emptyName, row->line);
        // Names are compared in their canonical form, while the recipient keeps the spelling from
        // the table. The line reported is that of the later row.
        if (!names.insert(canonicalForm(recipient.name)).second)
            throw RecipientTableError(RecipientTableProblem::repeatedName, row->line);
        // An empty password is allowed and means the row gives none.
        if (!recipient.password.empty() && !isUsablePassword(recipient.password))
            throw RecipientTableError(RecipientTableProblem::unusablePassword, row->line);
        recipients.push_back(std::move(recipient));
    }
    return recipients;
}

} // namespace

RecipientTableError::RecipientTableError(RecipientTableProblem problem, std::size_t line)
    : std::runtime_error("line " + std::to_string(line) + " " + describe(problem)),
      problem_(problem), line_(line) {}

// The extension's case doesn't matter, so "LIST.CSV" is a comma-separated table. Any other
// extension, or none, means plain lines.
RecipientFileFormat recipientFileFormat(const std::filesystem::path& path) {
    const std::string extension = lowerAscii(path.extension().string());
    if (extension == ".csv")
        return RecipientFileFormat::csv;
    if (extension == ".tsv")
        return RecipientFileFormat::tsv;
    return RecipientFileFormat::lines;
}

std::vector<Recipient> readRecipients(std::string_view content, RecipientFileFormat format) {
    // Left in place, the mark would stick to the first heading, and "name" would not be recognised
    // there.
    if (content.starts_with("\xEF\xBB\xBF"))
        content.remove_prefix(3);
    if (!isValidUtf8(content))
        throw RecipientTableError(RecipientTableProblem::notUtf8, lineOfMalformedText(content));
    if (format == RecipientFileFormat::lines) {
        std::vector<Recipient> recipients;
        for (std::string& name : recipientsFromLines(content))
            recipients.push_back({std::move(name), {}, {}, 0});
        return recipients;
    }
    return readTable(content, format == RecipientFileFormat::csv ? ',' : '\t');
}

// Copies the names in the list's order, so index i in the result belongs to recipient i.
std::vector<std::string> recipientNames(const std::vector<Recipient>& recipients) {
    std::vector<std::string> names;
    names.reserve(recipients.size());
    for (const Recipient& recipient : recipients)
        names.push_back(recipient.name);
    return names;
}

} // namespace quillary

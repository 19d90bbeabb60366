#include "pdfstamp/SourceDamage.h"

#include <qpdf/QPDFExc.hh>
#include <regex>
#include <string>

namespace {

// The first and last warnings of a rebuild of the cross-reference table; qpdf writes the
// reason the table could not be used between them.
constexpr const char* rebuildStarts = "file is damaged";
constexpr const char* rebuildEnds = "Attempting to reconstruct cross-reference table";

// The parts of the file that only the cross-reference machinery reads.
bool namesCrossReferenceObject(const QPDFExc& warning) {
    const std::string& object = warning.getObject();
    return object == "trailer" || object == "xref stream" || object == "xref table";
}

// Faults that qpdf mends without guessing, each named by its whole message (the numbers
// in it vary).
bool isLosslessRepair(const QPDFExc& warning) {
    static const std::regex repairs(
        // The trailer's /Size.
        R"(reported number of objects \(\d+\) is not one plus the highest object number \(\d+\))"
        // The end of line after `stream`.
        R"(|stream keyword followed by carriage return only)"
        // A page held directly in the page tree.
        R"(|kid \d+ \(from 0\) is direct; converting to indirect)");
    return std::regex_match(warning.getMessageDetail(), repairs);
}

} // namespace

bool onlyLosslessRepairs(const std::vector<QPDFExc>& warnings) {
    for (std::size_t index = 0; index < warnings.size(); ++index) {
        if (namesCrossReferenceObject(warnings[index]) || isLosslessRepair(warnings[index]))
            continue;
        if (warnings[index].getMessageDetail() == rebuildStarts && index + 2 < warnings.size() &&
            warnings[index + 2].getMessageDetail() == rebuildEnds) {
            index += 2;
            continue;
        }
        return false;
    }
    return true;
}

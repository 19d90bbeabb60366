#include "pdfstamp/SourceDamage.h"

#include <qpdf/QPDFExc.hh>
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

} // namespace

bool onlyCrossReferenceRepairs(const std::vector<QPDFExc>& warnings) {
    for (std::size_t index = 0; index < warnings.size(); ++index) {
        if (namesCrossReferenceObject(warnings[index]))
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

// The recipients file reader (CSV, TSV and plain lists, as `--recipients` and the window's
// "Load from file…" read them). The first byte chooses the format. Whatever it reads must
// hold what the reader promises: a name in every row, names not repeated, passwords usable.

#include "core/model/RecipientTable.h"
#include "core/support/Passwords.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <set>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quillary::fuzz::privateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillary;
    if (size == 0)
        return 0;
    const RecipientFileFormat format = data[0] % 3 == 0   ? RecipientFileFormat::csv
                                       : data[0] % 3 == 1 ? RecipientFileFormat::tsv
                                                          : RecipientFileFormat::lines;
    std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        std::set<std::string> names;
        for (const Recipient& recipient : readRecipients(content, format)) {
            if (recipient.name.empty() || !names.insert(recipient.name).second)
                std::abort();
            if (!recipient.password.empty() && !isUsablePassword(recipient.password))
                std::abort();
        }
    } catch (const RecipientTableError& error) {
        if (error.line() == 0)
            std::abort();
    }
    return 0;
}

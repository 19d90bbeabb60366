// WatermarkEngine::ledgerLocation, copiesSent and traceCopy: the record of copies sent and
// tracing, for callers that only reach the core through its facade.

#include "core/engine/WatermarkEngine.h"
#include "core/language/AppLanguage.h"

#include <cerrno>
#include <system_error>

namespace quillary {
namespace {

std::filesystem::path ledgerOrDefault(const std::filesystem::path& ledgerFile) {
    return ledgerFile.empty() ? CopyLedger::defaultLocation() : ledgerFile;
}

// Whether a record exists at `file`; a folder or a file that cannot be looked at counts as
// there, so that opening it reports why it cannot be used.
bool ledgerExists(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return true;
    return std::filesystem::exists(status);
}

} // namespace

std::filesystem::path WatermarkEngine::ledgerLocation() {
    return CopyLedger::defaultLocation();
}

std::vector<CopyRecord> WatermarkEngine::copiesSent(std::string_view search,
                                                    const std::filesystem::path& ledgerFile) {
    const std::filesystem::path file = ledgerOrDefault(ledgerFile);
    // Listing never creates the database: an empty listing is what a missing one holds.
    if (!ledgerExists(file))
        return {};
    return CopyLedger(file).copiesSent(search);
}

TraceResult WatermarkEngine::traceCopy(const std::filesystem::path& file,
                                       const std::filesystem::path& ledgerFile,
                                       const std::stop_token& stop) {
    const std::filesystem::path location = ledgerOrDefault(ledgerFile);
    if (!ledgerExists(location))
        throw LedgerError(AppLanguage::current().text(
            "副本记录 %@ 无法使用：%@",
            {location.string(), std::generic_category().message(ENOENT)}));
    const CopyLedger ledger(location);
    return quillary::traceCopy(file, ledger, std::nullopt, stop);
}

} // namespace quillary

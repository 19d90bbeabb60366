#pragma once

#include "core/ledger/CopyLedger.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillary {

/// One way a leaked file was matched to a copy.
struct TraceEvidence {
    /// "exactBytes" (the file is the copy as written), "documentIdentifier" (a PDF's /ID or
    /// its /QuillaryCopy entry), "pictureMark" (the invisible pattern of a picture) or
    /// "pageRender" (the keyed moves of a PDF copy's watermark glyphs, read from a page of
    /// it: a page of the PDF, or a picture of one page).
    std::string kind;
    /// pictureMark and pageRender: the candidate's score and the threshold it had to pass;
    /// 0 otherwise.
    double score = 0;
    double threshold = 0;
};

/// What tracing found out about one file.
struct TraceResult {
    enum class Verdict {
        /// `record` is the copy: the evidence names it and nothing else.
        traced,
        /// No copy of the record is found in the file.
        noMark,
        /// The file carries marks of several copies (or two candidates pass the threshold
        /// together): it cannot be told whose it is, and no one is named.
        ambiguous,
    };
    Verdict verdict = Verdict::noMark;
    std::optional<CopyRecord> record;
    std::vector<TraceEvidence> evidence;
    /// The keyed test whose figures follow: "pictureMark" or "pageRender"; empty when none
    /// scored a candidate.
    std::string markTested;
    /// That test: how many candidates were scored, the best and second-best scores and
    /// the threshold (√(2 ln(candidates that may be tried ÷ 10⁻⁶))); zero when none was
    /// scored.
    std::size_t candidatesTested = 0;
    double bestScore = 0;
    double secondScore = 0;
    double threshold = 0;
    /// The source the picture (or page) was registered against, when one was.
    std::string registeredSource;
};

/// Finds whose copy the file at `file` is, from the records of `ledger`:
///  1. by its exact bytes (SHA-256) among every record's copy;
///  2. a PDF by its document identifier (the first element of /ID, or the /QuillaryCopy
///     entry of its information dictionary);
///  3. a picture by the invisible mark: the candidates are the records of pictures, grouped
///     by source; `source` (when given) is the original, otherwise each record's source
///     path is used while the file there still has the recorded digest. At most four sources
///     are tried, in the order of how well their fingerprint fits the file: the leaked
///     picture is registered against each (registerLeakedPicture) and every candidate of a
///     source it is found in is scored (markScore), until one passes. A recipient is named
///     only when the best score passes markThreshold for the number of candidates of the
///     sources that may be tried, so that the chance of naming anyone by accident is below
///     one in a million, and the second best does not pass it too (then the verdict is
///     ambiguous).
///  4. a PDF that no identifier names, and a picture the picture mark does not trace, by
///     the page mark of PDF copies (tracePageRender, core/engine/PageTracing.h): the PDF's
///     first page, or the picture as a render of one page. When a picture goes through
///     both tests, each threshold counts the candidates of both.
/// Never names a copy on a guess: anything short of that is noMark or ambiguous.
///
/// Throws std::system_error when `file` cannot be read, LedgerError when the record cannot
/// be read, CancellationError when `stop` is requested.
TraceResult traceCopy(const std::filesystem::path& file, const CopyLedger& ledger,
                      const std::optional<std::filesystem::path>& source = std::nullopt,
                      const std::stop_token& stop = {});

} // namespace quillary

#pragma once

#include "core/engine/CopyTracing.h"

namespace quillary {

/// The records whose copies carry the page mark (PDF copies of a text watermark).
bool carriesPageMark(const CopyRecord& record);

/// Reads the page mark (core/marks/PageMark.h) from the file at `file`: its first page when
/// `isPdf`, else the picture it holds, taken to show one whole page of a copy as it is
/// displayed. The candidates are the records that carry the page mark, grouped by source;
/// `source` (when given) is the original, otherwise each record's source path while the
/// file there still has the recorded digest; at most four sources are tried. In each, the
/// page the picture shows is found by comparing small renders of every page (the first
/// page first, for a PDF), the page is rendered at the picture's size, and each candidate's
/// watermark (its settings and fields, from its record) is drawn on it and read against the
/// picture (readPageShifts) and scored with the candidate's key (pageMarkScore).
///
/// The threshold is markThreshold for the candidates of the sources that may be tried plus
/// `otherCandidates` (those another test of the same file scores), so that the chance of
/// naming anyone by accident over all the tests stays below one in a million. Sets `result`
/// as traceCopy describes, with evidence "pageRender", when a candidate was scored; leaves
/// it alone otherwise. Throws CancellationError when `stop` is requested, LedgerError when
/// a key cannot be read.
void tracePageRender(const std::filesystem::path& file, bool isPdf,
                     const std::vector<CopyRecord>& records, const CopyLedger& ledger,
                     const std::optional<std::filesystem::path>& source,
                     std::size_t otherCandidates, const std::stop_token& stop,
                     TraceResult& result);

} // namespace quillary

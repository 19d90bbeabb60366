#pragma once

#include "core/engine/CopyTracing.h"

#include <string_view>
#include <utility>
#include <vector>

namespace quillary {

/// One candidate's score for a keyed mark, and its record.
using MarkScore = std::pair<double, const CopyRecord*>;

/// True when a score among `scores` passes `threshold`: the search may stop there.
bool anyPasses(const std::vector<MarkScore>& scores, double threshold);

/// The one rule by which a mark names a copy, whichever mark was read: the best score must
/// pass `threshold` and the second best must not pass it too. Sets `result`'s verdict, the
/// counts and scores, `markTested` (= `kind`) and, when traced, the record and the evidence
/// `kind` with its score; anything short of that is noMark or ambiguous, never a guess.
/// Leaves `result` alone when `scores` is empty.
void decideAmongScores(std::vector<MarkScore> scores, double threshold, std::string_view kind,
                       TraceResult& result);

} // namespace quillary

/*
 * Ranks the scores a search gathers: the search asks anyPasses whether it can stop, then hands the
 * whole list to decideAmongScores for the verdict.
 */
#include "core/engine/MarkVerdict.h"

#include <algorithm>

namespace quillary {

bool anyPasses(const std::vector<MarkScore>& scores, double threshold) {
    return std::any_of(scores.begin(), scores.end(),
                       [&](const MarkScore& score) { return score.first >= threshold; });
}

void decideAmongScores(std::vector<MarkScore> scores, double threshold, std::string_view kind,
                       TraceResult& result) {
    if (scores.empty())
        return;
    std::sort(scores.begin(), scores.end(),
              [](const MarkScore& a, const MarkScore& b) { return a.first > b.first; });
    result.markTested = std::string(kind);
    result.candidatesTested = scores.size();
    result.threshold = threshold;
    result.bestScore = scores[0].first;
    // A lone candidate gets 0 here, so the branch below checks the size too: with a threshold of 0
    // this filler would pass as a rival.
    result.secondScore = scores.size() > 1 ? scores[1].first : 0;
    if (result.bestScore < threshold) {
        result.verdict = TraceResult::Verdict::noMark;
    } else if (scores.size() > 1 && result.secondScore >= threshold) {
        // With threshold 5, scores 7 and 5 end here; 7 and 4 are traced.
        result.verdict = TraceResult::Verdict::ambiguous;
    } else {
        result.verdict = TraceResult::Verdict::traced;
        // The winner's record pointer must be non-null and still valid here.
        result.record = *scores[0].second;
        result.evidence.push_back({std::string(kind), result.bestScore, threshold});
    }
}

} // namespace quillary

#include "core/engine/CopyTracing.h"

#include "core/engine/MarkVerdict.h"
#include "core/engine/PageTracing.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"
#include "core/ledger/Digest.h"
#include "core/marks/PictureMarkDetection.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>

namespace quillary {
namespace {

bool looksLikePdf(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::string head(1024, '\0');
    stream.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(stream.gcount()));
    return head.find("%PDF-") != std::string::npos;
}

// The identifiers a PDF carries: the first element of its /ID (hexadecimal) and its
// /QuillaryCopy entry. Nothing for a file qpdf cannot read at all.
std::vector<std::string> documentIdentifiers(const std::filesystem::path& file) {
    std::vector<std::string> identifiers;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(true);
        pdf.processFile(file.c_str());
        QPDFObjectHandle trailer = pdf.getTrailer();
        QPDFObjectHandle id = trailer.getKey("/ID");
        if (id.isArray() && id.getArrayNItems() > 0 && id.getArrayItem(0).isString())
            identifiers.push_back(hexText(id.getArrayItem(0).getStringValue()));
        QPDFObjectHandle info = trailer.getKey("/Info");
        if (info.isDictionary() && info.getKey("/QuillaryCopy").isString())
            identifiers.push_back(info.getKey("/QuillaryCopy").getUTF8Value());
    } catch (...) {
        // Not a PDF qpdf can read: it carries no identifier we can see.
    }
    return identifiers;
}

struct Layout {
    int width = 0, height = 0, quarterTurns = 0;
    auto operator<=>(const Layout&) const = default;
};

std::optional<Layout> layoutOf(const CopyRecord& record) {
    try {
        nlohmann::json mark = nlohmann::json::parse(record.markJson);
        if (mark.value("scheme", "") != "luma-grid" || mark.value("grid", 0) != PictureMark::grid)
            return std::nullopt;
        return Layout{mark.at("width").get<int>(), mark.at("height").get<int>(),
                      mark.value("quarterTurns", 0)};
    } catch (...) {
        return std::nullopt;
    }
}

double amplitudeOf(const CopyRecord& record) {
    try {
        return nlohmann::json::parse(record.markJson)
            .value("amplitude", PictureMark::defaultAmplitude);
    } catch (...) {
        return PictureMark::defaultAmplitude;
    }
}

// The candidates of one source, the file to register against, and how well its fingerprint
// fits the leaked picture.
struct SourceGroup {
    std::filesystem::path original;
    std::vector<const CopyRecord*> records;
    double fit = -1;
};

void tracePicture(const std::filesystem::path& file, const std::vector<CopyRecord>& records,
                  const CopyLedger& ledger, const std::optional<std::filesystem::path>& source,
                  std::size_t otherCandidates, const std::stop_token& stop, TraceResult& result) {
    const PicturePipeline& pictures = picturePipeline();
    std::map<std::string, SourceGroup> groups; // by source digest
    std::optional<std::string> givenDigest;
    if (source)
        givenDigest = hexText(sha256OfFile(*source));
    for (const CopyRecord& record : records) {
        if (record.kind != "picture" || !layoutOf(record))
            continue;
        SourceGroup& group = groups[record.sourceSha256];
        group.records.push_back(&record);
    }
    std::vector<SourceGroup*> order;
    SourceGroup everything; // the given original, when the record does not know its digest
    if (source) {
        // The original given: its own copies when the record knows its digest, else every
        // picture's copies (the original may have been saved again since).
        auto own = groups.find(*givenDigest);
        if (own != groups.end()) {
            own->second.original = *source;
            order.push_back(&own->second);
        } else {
            everything.original = *source;
            for (auto& [digest, group] : groups)
                everything.records.insert(everything.records.end(), group.records.begin(),
                                          group.records.end());
            if (!everything.records.empty())
                order.push_back(&everything);
        }
    } else {
        for (auto& [digest, group] : groups) {
            const CopyRecord& first = *group.records.front();
            if (!fileHoldsDigest(first.sourcePath, first.sourceSize, digest))
                continue;
            group.original = first.sourcePath;
            try {
                group.fit = pictures.fingerprintMatch(first.fingerprint, file);
            } catch (...) {
                group.fit = -1;
            }
            order.push_back(&group);
        }
        std::sort(order.begin(), order.end(),
                  [](const SourceGroup* a, const SourceGroup* b) { return a->fit > b->fit; });
    }

    // Sources are registered in order of fit, at most four. The threshold counts every
    // candidate of the sources that may be tried, so that stopping at the first source the
    // picture is found in keeps the chance of a false accusation below the rate it is set
    // for.
    constexpr std::size_t mostSources = 4;
    if (order.size() > mostSources)
        order.resize(mostSources);
    std::size_t candidates = otherCandidates;
    for (const SourceGroup* group : order)
        candidates += group->records.size();
    const double threshold = markThreshold(candidates);
    std::vector<MarkScore> scores;
    for (std::size_t tried = 0; tried < order.size(); ++tried) {
        throwIfCancelled(stop);
        SourceGroup& group = *order[tried];
        if (!source && tried > 0 && group.fit < 0.5)
            break;
        SourceDocument original;
        try {
            original = WatermarkEngine::inspect(std::filesystem::absolute(group.original));
        } catch (...) {
            continue;
        }
        std::map<Layout, std::vector<const CopyRecord*>> layouts;
        for (const CopyRecord* record : group.records)
            layouts[*layoutOf(*record)].push_back(record);
        bool registered = false;
        for (const auto& [layout, members] : layouts) {
            RegisteredPicture picture = pictures.registerLeaked(
                file, original, MarkLayout{layout.width, layout.height, layout.quarterTurns}, stop);
            if (!picture.registered)
                continue;
            registered = true;
            for (const CopyRecord* record : members) {
                const PictureMark mark = PictureMark::fromKey(
                    ledger.markKey(record->copyId, "picture"), amplitudeOf(*record));
                scores.emplace_back(markScore(mark, picture.projections), record);
            }
        }
        if (!registered)
            continue;
        if (result.registeredSource.empty())
            result.registeredSource = group.original.string();
        if (anyPasses(scores, threshold))
            break;
    }
    decideAmongScores(std::move(scores), threshold, "pictureMark", result);
}

} // namespace

TraceResult traceCopy(const std::filesystem::path& file, const CopyLedger& ledger,
                      const std::optional<std::filesystem::path>& source,
                      const std::stop_token& stop) {
    TraceResult result;
    const std::string digest = hexText(sha256OfFile(file));
    const std::vector<CopyRecord> records = ledger.candidates();
    throwIfCancelled(stop);

    // The file as written: its bytes name the copy outright.
    for (const CopyRecord& record : records) {
        if (record.copySha256 == digest) {
            result.verdict = TraceResult::Verdict::traced;
            result.record = record;
            result.evidence.push_back({"exactBytes", 0, 0});
            break;
        }
    }

    if (looksLikePdf(file)) {
        const std::vector<std::string> identifiers = documentIdentifiers(file);
        std::vector<const CopyRecord*> named;
        for (const CopyRecord& record : records) {
            if (record.kind == "pdf" && !record.documentId.empty() &&
                std::find(identifiers.begin(), identifiers.end(), record.documentId) !=
                    identifiers.end())
                named.push_back(&record);
        }
        if (named.size() == 1 &&
            (!result.record || result.record->copyId == named.front()->copyId)) {
            result.verdict = TraceResult::Verdict::traced;
            result.record = *named.front();
            result.evidence.push_back({"documentIdentifier", 0, 0});
        } else if (named.size() > 1) {
            // Identifiers of several copies in one file: pieces of several copies put
            // together. Nobody is named.
            result = {};
            result.verdict = TraceResult::Verdict::ambiguous;
        }
        if (result.verdict == TraceResult::Verdict::noMark)
            tracePageRender(file, true, records, ledger, source, 0, stop, result);
        return result;
    }
    if (result.verdict == TraceResult::Verdict::traced)
        return result;
    // A picture may be a picture copy or a page of a PDF copy rendered to a picture: each
    // test's threshold counts the other's candidates too.
    const std::size_t pictureCandidates = static_cast<std::size_t>(std::count_if(
        records.begin(), records.end(),
        [](const CopyRecord& record) { return record.kind == "picture" && layoutOf(record); }));
    const std::size_t pageCandidates =
        static_cast<std::size_t>(std::count_if(records.begin(), records.end(), carriesPageMark));
    if (pictureCandidates > 0)
        tracePicture(file, records, ledger, source, pageCandidates, stop, result);
    if (result.verdict == TraceResult::Verdict::noMark && pageCandidates > 0)
        tracePageRender(file, false, records, ledger, source, pictureCandidates, stop, result);
    return result;
}

} // namespace quillary

#include "core/engine/PageTracing.h"

#include "core/engine/CopyFields.h"
#include "core/engine/MarkVerdict.h"
#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/image/PicturePipeline.h"
#include "core/ledger/Digest.h"
#include "core/marks/PageMarkDetection.h"
#include "core/marks/PictureMarkDetection.h"
#include "core/painting/DrawWatermark.h"
#include "core/pdf/PageRendering.h"
#include "core/platform/CanvasSpace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace quillary {
namespace {

// A larger picture is shrunk to this long side first: a page at 300 dpi keeps its size,
// and a huge picture cannot take the memory of a plane of floats of its full size.
constexpr int largestPicture = 4096;
// A PDF's first page is read at this size (its longer side, in pixels): 150 dpi for an A4
// or Letter page.
constexpr int leakedPageSide = 1754;

std::optional<nlohmann::json> pageMarkOf(const CopyRecord& record) {
    try {
        nlohmann::json mark = nlohmann::json::parse(record.markJson);
        auto page = mark.find("pageMark");
        if (page == mark.end() || !page->is_object() || page->value("scheme", "") != "glyph-shift")
            return std::nullopt;
        return *page;
    } catch (...) {
        return std::nullopt;
    }
}

// The fields the copy's text was filled in with, on its first page.
FieldValues recordFields(const CopyRecord& record, const nlohmann::json& mark) {
    FieldValues values;
    values.name = record.recipient;
    values.email = mark.value("email", "");
    values.file = mark.value("file", "");
    values.date = mark.value("date", "");
    return values;
}

// The picture of the leaked page, as luminance; empty when the file holds none.
GreyPlane leakedPage(const std::filesystem::path& file, bool isPdf, const std::stop_token& stop) {
    try {
        if (isPdf) {
            std::vector<RenderedPage> pages = renderPdfPages(file, {0}, leakedPageSide, stop);
            return greyOfSurface(pages.front().surface.get());
        }
        std::ifstream stream(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(stream)),
                                std::istreambuf_iterator<char>());
        const RgbaBitmap bitmap = picturePipeline().thumbnailBitmap(bytes, largestPicture, stop);
        return greyOfRgba(bitmap.pixels, bitmap.width, bitmap.height);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        return {};
    }
}

// Compares the leaked picture with small renders of the source's pages, the watermark
// drawn on them as the leaked page shows it.
class PageMatcher {
public:
    PageMatcher(const GreyPlane& leaked, WatermarkSettings watermark)
        : leaked_(leaked), watermark_(std::move(watermark)) {}

    // How well the leaked picture fits `page`: their normalised cross-correlation, −1 when
    // their shapes differ.
    double fit(const RenderedPage& page) {
        const double leakedShape = static_cast<double>(leaked_.width) / leaked_.height;
        if (std::fabs(leakedShape / (page.width / page.height) - 1) > 0.02)
            return -1;
        auto [painter, isNew] = painters_.try_emplace(std::make_pair(page.width, page.height));
        if (isNew)
            painter->second =
                std::make_unique<WatermarkPainter>(watermark_, page.width, page.height);
        {
            CairoContext context(cairo_create(page.surface.get()));
            cairo_scale(context.get(),
                        cairo_image_surface_get_width(page.surface.get()) / page.width,
                        cairo_image_surface_get_height(page.surface.get()) / page.height);
            useUpwardYAxis(context.get(), page.height);
            painter->second->paint(context.get());
        }
        const GreyPlane small = greyOfSurface(page.surface.get());
        auto [shrunk, made] = shrunk_.try_emplace(std::make_pair(small.width, small.height));
        if (made)
            shrunk->second = shrunkPlane(leaked_, small.width, small.height);
        return planeCorrelation(shrunk->second, small);
    }

    const GreyPlane& leaked() const { return leaked_; }

private:
    const GreyPlane& leaked_;
    WatermarkSettings watermark_;
    std::map<std::pair<int, int>, GreyPlane> shrunk_;
    std::map<std::pair<double, double>, std::unique_ptr<WatermarkPainter>> painters_;
};

// Runs work() on up to `most` threads at once, the calling thread one of them, and throws
// the first exception any of them threw once all have finished.
template <class Work> void onThreads(std::size_t most, const Work& work) {
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                        std::max<std::size_t>(most, 1));
    std::vector<std::exception_ptr> failures(threads);
    {
        std::vector<std::jthread> helpers;
        for (std::size_t helper = 1; helper < threads; ++helper)
            helpers.emplace_back([&, helper] {
                try {
                    work();
                } catch (...) {
                    failures[helper] = std::current_exception();
                }
            });
        try {
            work();
        } catch (...) {
            failures[0] = std::current_exception();
        }
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// How well the leaked picture fits each of pages [1, pageCount) of `original` rendered
// `side` pixels large: runs of pages are shared among threads, each opening the file on its
// own (poppler's documents must not be shared between threads) and comparing with its own
// matcher.
std::vector<std::pair<double, long>> pageFits(const GreyPlane& leaked,
                                              const WatermarkSettings& watermark,
                                              const std::filesystem::path& original, long pageCount,
                                              int side, const std::stop_token& stop) {
    constexpr long run = 16; // pages rendered from one opening of the file
    constexpr std::size_t mostThreads = 4;
    std::atomic<long> nextRun{1};
    std::mutex fitsUse;
    std::vector<std::pair<double, long>> fits;
    onThreads(mostThreads, [&] {
        PageMatcher matcher(leaked, watermark);
        for (long first = nextRun.fetch_add(run); first < pageCount;
             first = nextRun.fetch_add(run)) {
            std::vector<long> pages;
            for (long page = first; page < std::min(pageCount, first + run); ++page)
                pages.push_back(page);
            for (const RenderedPage& page : renderPdfPages(original, pages, side, stop)) {
                const double fit = matcher.fit(page);
                const std::lock_guard lock(fitsUse);
                fits.emplace_back(fit, page.page);
            }
        }
    });
    return fits;
}

// The page of `original` that the leaked picture shows, or −1. Every page is compared at
// 200 pixels (at 64 the pages of a manual are grey blocks alike, and the watermark
// outweighs them), and the few that fit best again at 400. The first page is looked at
// first, alone: for a PDF at 400, and taken when it fits surely (a leaked PDF starts where
// its source does). That first render also sets up poppler's shared state before the
// other pages are rendered on several threads at once.
long findPage(PageMatcher& matcher, const WatermarkSettings& watermark,
              const std::filesystem::path& original, bool firstFirst, const std::stop_token& stop) {
    constexpr int smallSide = 200;
    constexpr int checkSide = 400;
    std::vector<std::pair<double, long>> fits;
    if (firstFirst) {
        std::vector<RenderedPage> first = renderPdfPages(original, {0}, checkSide, stop);
        if (matcher.fit(first.front()) >= 0.9)
            return 0;
    }
    std::vector<RenderedPage> first = renderPdfPages(original, {0}, smallSide, stop);
    fits.emplace_back(matcher.fit(first.front()), 0);
    const long pageCount = static_cast<long>(WatermarkEngine::inspect(original).pageCount);
    std::vector<std::pair<double, long>> others =
        pageFits(matcher.leaked(), watermark, original, pageCount, smallSide, stop);
    fits.insert(fits.end(), others.begin(), others.end());
    constexpr std::size_t shortList = 4;
    // Best first; of equal fits, the earlier page, whichever thread measured it.
    std::sort(fits.begin(), fits.end(), [](const auto& one, const auto& other) {
        return one.first != other.first ? one.first > other.first : one.second < other.second;
    });
    std::vector<long> likely;
    for (const auto& [fit, page] : fits)
        if (likely.size() < shortList && fit > 0.3)
            likely.push_back(page);
    if (likely.empty())
        return -1;
    long best = -1;
    double bestFit = 0.6; // a page that fits less than this is not the one
    for (const RenderedPage& page : renderPdfPages(original, likely, checkSide, stop)) {
        const double fit = matcher.fit(page);
        if (fit > bestFit) {
            bestFit = fit;
            best = page.page;
        }
    }
    return best;
}

struct SourceGroup {
    std::filesystem::path original;
    std::vector<const CopyRecord*> records;
};

// The watermark of the group's first copy that has one, as its first page showed it: what
// the small renders of the pages are compared with (a name or a page number more or less
// does not show at that size).
WatermarkSettings firstWatermark(const SourceGroup& group) {
    for (const CopyRecord* record : group.records) {
        const std::optional<nlohmann::json> mark = pageMarkOf(*record);
        std::optional<WatermarkSettings> settings = WatermarkSettings::fromJson(record->settingsJson);
        if (!mark || !settings)
            continue;
        return filledIn(*settings, recordFields(*record, *mark));
    }
    WatermarkSettings none;
    none.text.clear(); // not valid: draws nothing
    return none;
}

} // namespace

bool carriesPageMark(const CopyRecord& record) {
    return record.kind == "pdf" && pageMarkOf(record).has_value();
}

void tracePageRender(const std::filesystem::path& file, bool isPdf,
                     const std::vector<CopyRecord>& records, const CopyLedger& ledger,
                     const std::optional<std::filesystem::path>& source,
                     std::size_t otherCandidates, const std::stop_token& stop,
                     TraceResult& result) {
    std::map<std::string, SourceGroup> groups; // by source digest
    for (const CopyRecord& record : records)
        if (carriesPageMark(record))
            groups[record.sourceSha256].records.push_back(&record);
    if (groups.empty())
        return;

    std::vector<SourceGroup> order;
    if (source) {
        // The original given: its own copies when the record knows its digest, else every
        // copy that carries the mark (the original may have been saved again since).
        const std::string digest = hexText(sha256OfFile(*source));
        auto own = groups.find(digest);
        SourceGroup group;
        group.original = *source;
        if (own != groups.end()) {
            group.records = own->second.records;
        } else {
            for (auto& [key, each] : groups)
                group.records.insert(group.records.end(), each.records.begin(), each.records.end());
        }
        order.push_back(std::move(group));
    } else {
        for (auto& [digest, group] : groups) {
            const CopyRecord& first = *group.records.front();
            if (!fileHoldsDigest(first.sourcePath, first.sourceSize, digest))
                continue;
            group.original = first.sourcePath;
            order.push_back(group);
        }
    }
    constexpr std::size_t mostSources = 4;
    if (order.size() > mostSources)
        order.resize(mostSources);
    std::size_t candidates = otherCandidates;
    for (const SourceGroup& group : order)
        candidates += group.records.size();
    if (order.empty())
        return;
    throwIfCancelled(stop);

    const GreyPlane leaked = leakedPage(file, isPdf, stop);
    if (leaked.width < 8 || leaked.height < 8)
        return;
    const double threshold = markThreshold(candidates);
    std::vector<MarkScore> scores;
    std::string registeredSource;
    for (const SourceGroup& group : order) {
        throwIfCancelled(stop);
        const std::filesystem::path original = std::filesystem::absolute(group.original);
        long pageCount = -1; // looked up when a text holds {pages}
        long page = -1;
        std::vector<RenderedPage> background;
        try {
            const WatermarkSettings watermark = firstWatermark(group);
            PageMatcher matcher(leaked, watermark);
            page = findPage(matcher, watermark, original, isPdf, stop);
            if (page < 0)
                continue;
            background = renderPdfPages(original, {page}, std::max(leaked.width, leaked.height), stop);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            continue;
        }
        // Candidates whose watermark is drawn alike share one reading: the reading depends
        // on the settings and the text only, never on a key.
        struct Candidate {
            const CopyRecord* record;
            std::size_t reading;
            std::size_t moves; // that its copy was drawn with
        };
        std::vector<Candidate> toScore;
        std::map<std::pair<std::string, std::string>, std::size_t> readingOf;
        std::vector<WatermarkSettings> drawn; // one per reading
        for (const CopyRecord* record : group.records) {
            const std::optional<nlohmann::json> mark = pageMarkOf(*record);
            std::optional<WatermarkSettings> settings = WatermarkSettings::fromJson(record->settingsJson);
            if (!mark || !settings)
                continue;
            if (pageCount < 0 && holdsField(settings->text, "pages")) {
                try {
                    pageCount = static_cast<long>(WatermarkEngine::inspect(original).pageCount);
                } catch (...) {
                    continue;
                }
            }
            FieldValues values = recordFields(*record, *mark);
            values.page = page + 1;
            values.pages = pageCount;
            WatermarkSettings filled = filledIn(*settings, values);
            if (!filled.isValid())
                continue;
            auto [entry, isNew] = readingOf.try_emplace(
                std::make_pair(record->settingsJson, filled.text), drawn.size());
            if (isNew)
                drawn.push_back(std::move(filled));
            toScore.push_back(
                {record, entry->second, mark->value("moves", PageMark::firstMoveCount)});
        }
        if (toScore.empty())
            continue;
        // Laid on the page with the first candidate's watermark; each reading (about 25 ms)
        // is then independent of the others, so they share the processors.
        const RenderedPage& rendered = background.front();
        const LaidPage laid = layOnPage(leaked, rendered.surface.get(), rendered.width,
                                        rendered.height, drawn.front());
        std::vector<PageReading> readings(drawn.size());
        std::atomic<std::size_t> nextReading{0};
        onThreads(drawn.size(), [&] {
            for (std::size_t index = nextReading++; index < drawn.size(); index = nextReading++) {
                throwIfCancelled(stop);
                readings[index] =
                    readPageShifts(laid, rendered.width, rendered.height, drawn[index]);
            }
        });
        bool registered = false;
        for (const Candidate& candidate : toScore) {
            const PageReading& reading = readings[candidate.reading];
            if (!reading.registered || reading.shifts.empty())
                continue;
            registered = true;
            const PageMark key{ledger.markKey(candidate.record->copyId, "page-mark")};
            scores.emplace_back(pageMarkScore(key, reading.shifts, candidate.moves),
                                candidate.record);
        }
        if (!registered)
            continue;
        if (registeredSource.empty())
            registeredSource = group.original.string();
        if (anyPasses(scores, threshold))
            break;
    }
    if (!scores.empty())
        result.registeredSource = registeredSource;
    decideAmongScores(std::move(scores), threshold, "pageRender", result);
}

} // namespace quillary

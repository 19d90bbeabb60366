/*
 * Makes preview canvases on worker threads: a first request returns a pending entry, and changed()
 * tells when to ask again. The public getters go through request(), which finds a slot by key or
 * adds one and starts a worker; store() later fills that slot through a queued call on the
 * object's thread. Slots belong to one revision, and a request for another clears them. Workers
 * never touch the slots, so there is no lock and requests have to come from the object's thread.
 */
#include "app/store/PreviewCanvasCache.h"

#include "core/errors/Failure.h"

#include <algorithm>

namespace quillary::app {
namespace {

// The picture, and a few laid-out pictures or pages to go back to (turning back and forth,
// paging through a document).
constexpr std::size_t slotLimit = 6;

} // namespace

PreviewCanvasCache::PreviewCanvasCache(QObject* parent) : QObject(parent) {
    workers_.setMaxThreadCount(2);
}

PreviewCanvasCache::~PreviewCanvasCache() {
    clear();
    // Workers use this object for their queued call, so they have to finish before its members go.
    workers_.waitForDone();
}

void PreviewCanvasCache::clear() {
    stop_.request_stop();
    // A stop request cannot be taken back, so later requests need a new source. The generation
    // below rejects results already queued when the stop came.
    stop_ = std::stop_source();
    ++generation_;
    slots_.clear();
    revision_ = QUuid();
}

void PreviewCanvasCache::forgetUnless(const QUuid& revision) {
    if (revision != revision_) {
        clear();
        revision_ = revision;
    }
}

PreviewCanvasCache::Slot* PreviewCanvasCache::find(const Key& key) {
    auto slot = std::find_if(slots_.begin(), slots_.end(),
                             [&](const Slot& candidate) { return candidate.key == key; });
    if (slot == slots_.end())
        return nullptr;
    // uses_ grows with each use, so the smallest lastUse marks the slot to drop first.
    slot->lastUse = ++uses_;
    return &*slot;
}

PreviewCanvasCache::Entry
PreviewCanvasCache::request(const QUuid& revision, const Key& key,
                            std::function<PreviewCanvas(const std::stop_token&)> make) {
    forgetUnless(revision);
    if (Slot* slot = find(key))
        return slot->entry;

    if (slots_.size() >= slotLimit) {
        // The least recently used finished canvas goes; the picture stays, laid-out pictures
        // are made from it.
        auto oldest = slots_.end();
        for (auto slot = slots_.begin(); slot != slots_.end(); ++slot) {
            // Of finished slots last used at 3, 5 and 9, the one at 3 goes. If none qualifies, the
            // list grows past the limit.
            if (slot->key.index() != 0 && !slot->entry.pending() &&
                (oldest == slots_.end() || slot->lastUse < oldest->lastUse))
                oldest = slot;
        }
        if (oldest != slots_.end())
            slots_.erase(oldest);
    }
    slots_.push_back({key, {}, ++uses_});

    const std::uint64_t generation = generation_;
    const std::stop_token stop = stop_.get_token();
    workers_.start([this, generation, stop, key, make = std::move(make)] {
        Entry entry;
        try {
            entry.canvas = std::make_shared<const PreviewCanvas>(make(stop));
        } catch (...) {
            // A failure is kept like a canvas, so asking again returns it without another try.
            entry.failure = std::current_exception();
        }
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            this, [this, generation, key, entry = std::move(entry)] { store(generation, key, entry); },
            Qt::QueuedConnection);
    });
    return {};
}

void PreviewCanvasCache::store(std::uint64_t generation, const Key& key, Entry entry) {
    if (generation != generation_)
        return;
    // Looked up again by key, since slots may have been added or erased while the worker ran.
    auto slot = std::find_if(slots_.begin(), slots_.end(),
                             [&](const Slot& candidate) { return candidate.key == key; });
    if (slot == slots_.end())
        return;
    slot->entry = std::move(entry);
    Q_EMIT changed();
}

PreviewCanvasCache::Entry PreviewCanvasCache::picture(const QUuid& revision,
                                                      const SourceDocument& source) {
    return request(revision, std::monostate(), [source](const std::stop_token& stop) {
        return PreviewCanvas::picture(source, limit, stop);
    });
}

PreviewCanvasCache::Entry PreviewCanvasCache::shaped(const QUuid& revision,
                                                     const SourceDocument& source,
                                                     const PreviewShape& shape) {
    // Until the picture is ready, its own entry is returned and no slot is made for the shape;
    // asking again after changed() starts the shaping.
    const Entry upright = picture(revision, source);
    if (upright.pending() || upright.failure)
        return upright;
    return request(revision, shape, [canvas = upright.canvas, shape](const std::stop_token& stop) {
        throwIfCancelled(stop);
        return canvas->shaped(shape);
    });
}

PreviewCanvasCache::Entry PreviewCanvasCache::page(const QUuid& revision,
                                                   const SourceDocument& source, long page) {
    return request(revision, page, [source, page](const std::stop_token& stop) {
        return PreviewCanvas::pdfPage(source, page, static_cast<int>(limit), stop);
    });
}

} // namespace quillary::app

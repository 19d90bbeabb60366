#pragma once

#include "core/engine/PreviewCanvas.h"
#include "core/sources/SourceDocument.h"

#include <QObject>
#include <QThreadPool>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

namespace quillary::app {

/// The preview canvases of the selected file (core/engine/PreviewCanvas.h), each made once
/// off the interface thread and kept while the selection stays: the picture decoded upright,
/// the picture laid out as its export will be, and the pages of a PDF that were shown.
///
/// Asking for a canvas that is not ready starts making it (once, however often it is asked
/// for) and answers "pending"; `changed` is emitted on the interface thread when it, or the
/// failure that stopped it, is in. Making a canvas is not tied to a preview run, so a slider
/// dragged while a large picture is decoded does not restart the decoding. A new selection
/// (another revision) forgets everything and stops what is being made.
class PreviewCanvasCache : public QObject {
    Q_OBJECT

public:
    /// The canvas, or the failure that stopped it; neither while it is being made.
    struct Entry {
        std::shared_ptr<const PreviewCanvas> canvas;
        std::exception_ptr failure;
        bool pending() const { return !canvas && !failure; }
    };

    explicit PreviewCanvasCache(QObject* parent = nullptr);
    /// Stops what is being made and waits for it.
    ~PreviewCanvasCache() override;

    /// The picture `source` upright, at most `limit` pixels a side.
    Entry picture(const QUuid& revision, const SourceDocument& source);
    /// The picture laid out as `shape` says.
    Entry shaped(const QUuid& revision, const SourceDocument& source, const PreviewShape& shape);
    /// Page `page` of the PDF `source`.
    Entry page(const QUuid& revision, const SourceDocument& source, long page);
    /// Forgets every canvas and stops what is being made.
    void clear();

    /// The longer side of every canvas.
    static constexpr std::int64_t limit = 1500;

Q_SIGNALS:
    /// A canvas asked for, or its failure, has come in.
    void changed();

private:
    using Key = std::variant<std::monostate, PreviewShape, long>; // picture, shaped, page
    struct Slot {
        Key key;
        Entry entry;
        std::uint64_t lastUse = 0;
    };
    void forgetUnless(const QUuid& revision);
    Slot* find(const Key& key);
    Entry request(const QUuid& revision, const Key& key,
                  std::function<PreviewCanvas(const std::stop_token&)> make);
    void store(std::uint64_t generation, const Key& key, Entry entry);

    QUuid revision_;
    std::vector<Slot> slots_;
    std::uint64_t uses_ = 0;
    std::uint64_t generation_ = 0;
    std::stop_source stop_;
    QThreadPool workers_;
};

} // namespace quillary::app

#include "core/pdf/PdfReader.h"

#include "core/errors/Failure.h"
#include "core/platform/BackgroundRelease.h"
#include "core/platform/ReadableFile.h"
#include "pdfstamp/SourceDamage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>

namespace quillary {

struct PdfDocument::Impl {
    std::string bytes;    // the source of openBytes(); qpdf reads it in place
    std::stop_token stop; // looked at by openBytes()' input at every read
    QPDF document;
    bool locked = false;
};

namespace {

std::optional<PdfRect> rectangle(QPDFObjectHandle box) {
    if (!box.isRectangle())
        return std::nullopt;
    auto corners = box.getArrayAsRectangle();
    double left = std::min(corners.llx, corners.urx);
    double right = std::max(corners.llx, corners.urx);
    double bottom = std::min(corners.lly, corners.ury);
    double top = std::max(corners.lly, corners.ury);
    // Finite corners can still be so far apart that the width or height overflows.
    const double width = right - left;
    const double height = top - bottom;
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return std::nullopt;
    return PdfRect{left, bottom, width, height};
}

std::optional<PdfRect> intersection(const PdfRect& a, const PdfRect& b) {
    double left = std::max(a.x, b.x);
    double bottom = std::max(a.y, b.y);
    double right = std::min(a.x + a.width, b.x + b.width);
    double top = std::min(a.y + a.height, b.y + b.height);
    if (right - left <= 0 || top - bottom <= 0)
        return std::nullopt;
    return PdfRect{left, bottom, right - left, top - bottom};
}

int normalisedRotation(QPDFObjectHandle value) {
    double degrees = 0;
    if (!value.getValueAsNumber(degrees) || !std::isfinite(degrees) ||
        degrees != std::trunc(degrees) || std::fabs(degrees) > 1e9)
        return 0;
    long long whole = static_cast<long long>(degrees);
    if (whole % 90 != 0)
        return 0;
    return static_cast<int>(((whole % 360) + 360) % 360);
}

// The longest path from the page tree's root to a page that firstPageOfSoundTree follows.
// Real trees are a handful of levels deep even for documents of many thousand pages.
constexpr int deepestPageTree = 64;

bool isIndirectDictionaryOfType(QPDFObjectHandle object, const char* type) {
    if (!object.isIndirect() || !object.isDictionary())
        return false;
    QPDFObjectHandle value = object.getKey("/Type");
    return value.isName() && value.getName() == type;
}

// The first page of the page tree, found by following the first kid of every node down from
// the root, when the path is plainly sound: every node an indirect /Pages dictionary with a
// non-empty /Kids array, the page an indirect /Page dictionary without /Kids, no node met
// twice and at most deepestPageTree levels. On such a path qpdf's own walk meets the same
// page first, so the answer is the same; only a few objects are read instead of the whole
// tree, which in a long document means parsing nearly every object it has. Nothing when the
// path is not plainly sound: the caller then walks the tree as qpdf repairs it.
std::optional<QPDFObjectHandle> firstPageOfSoundTree(QPDF& document) {
    QPDFObjectHandle node = document.getRoot().getKey("/Pages");
    std::set<QPDFObjGen> visited;
    for (int depth = 0; depth < deepestPageTree; ++depth) {
        if (!isIndirectDictionaryOfType(node, "/Pages") || !visited.insert(node.getObjGen()).second)
            return std::nullopt;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray() || kids.getArrayNItems() < 1)
            return std::nullopt;
        QPDFObjectHandle first = kids.getArrayItem(0);
        if (isIndirectDictionaryOfType(first, "/Page")) {
            if (first.hasKey("/Kids"))
                return std::nullopt;
            return first;
        }
        node = first;
    }
    return std::nullopt;
}

// The page count that the page tree's root declares (/Count), when it is plausible: the path
// to the first page is sound (firstPageOfSoundTree), the count is at least 1, at least the
// number of the root's kids (each kid holds a page or more) and at most the number of objects
// in the file (each page is an object of its own), so that a made-up count cannot promise
// more pages than the file could hold. Nothing otherwise. This is the count that viewers
// read; in a sound file it is the number of pages by definition.
std::optional<int> declaredPageCount(QPDF& document) {
    QPDFObjectHandle root = document.getRoot().getKey("/Pages");
    if (!root.isDictionary())
        return std::nullopt;
    QPDFObjectHandle count = root.getKey("/Count");
    QPDFObjectHandle kids = root.getKey("/Kids");
    if (!count.isInteger() || !kids.isArray())
        return std::nullopt;
    const long long declared = count.getIntValue();
    if (declared < 1 || declared < kids.getArrayNItems() || declared > INT_MAX)
        return std::nullopt;
    if (static_cast<unsigned long long>(declared) > document.getXRefTable().size())
        return std::nullopt;
    if (!firstPageOfSoundTree(document))
        return std::nullopt;
    return static_cast<int>(declared);
}

// True when the trailer read so far asks for a security handler other than the standard
// (password) one, such as the public-key handler of documents encrypted for certificates:
// qpdf cannot open those, and like a password they need what only the document's recipients
// have.
bool needsOtherSecurityHandler(QPDF& document) {
    try {
        QPDFObjectHandle encryption = document.getTrailer().getKey("/Encrypt");
        if (!encryption.isDictionary())
            return false;
        QPDFObjectHandle filter = encryption.getKey("/Filter");
        return filter.isName() && filter.getName() != "/Standard";
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

// Reads every content stream's dictionary of `page`: qpdf checks a stream's length against
// its end marker when it reads the dictionary, without reading the data.
void readContentStreams(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray()) {
        for (QPDFObjectHandle& stream : contents.getArrayAsVector())
            stream.isStream();
    } else {
        contents.isStream();
    }
}

} // namespace

// Opens through `process`, which calls one of qpdf's process* functions. A password failure
// leaves the document locked; any other failure means it is not a PDF qpdf can read.
std::unique_ptr<PdfDocument::Impl> PdfDocument::load(std::string bytes,
                                                     const std::function<void(Impl&)>& process) {
    auto impl = std::make_unique<PdfDocument::Impl>();
    impl->bytes = std::move(bytes);
    impl->document.setSuppressWarnings(true);
    try {
        process(*impl);
    } catch (const pdfstamp::ReadingStopped&) {
        throw CancellationError();
    } catch (const QPDFExc& failure) {
        if (failure.getErrorCode() != qpdf_e_password && !needsOtherSecurityHandler(impl->document))
            throw WatermarkException(WatermarkError::unreadable);
        impl->locked = true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw WatermarkException(WatermarkError::unreadable);
    }
    return impl;
}

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
// A document whose work was stopped is freed in the background: a long one's parsed
// objects take about half a second to free, and a stop is answered at once.
PdfDocument::~PdfDocument() {
    if (!impl_ || !impl_->stop.stop_requested())
        return;
    try {
        releaseInBackground(std::shared_ptr<Impl>(std::move(impl_)));
    } catch (const std::bad_alloc&) {
        // No room for the shared pointer's count: impl_ is untouched and freed here.
    }
}

PdfDocument PdfDocument::open(const std::filesystem::path& path) {
    FileDescriptor file = openRegularFile(path);
    std::FILE* stream = ::fdopen(file.get(), "rb");
    if (stream == nullptr)
        throw WatermarkException(WatermarkError::unreadable);
    file.release(); // the stream owns the descriptor now
    // qpdf takes the stream over (close_file) even when processing fails. Until then it is
    // ours, so a failure to create the QPDF object must close it.
    struct StreamGuard {
        std::FILE* stream;
        ~StreamGuard() {
            if (stream != nullptr)
                std::fclose(stream);
        }
    } guard{stream};
    return PdfDocument(load({}, [&](Impl& impl) {
        guard.stream = nullptr;
        impl.document.processFile(path.c_str(), stream, true);
    }));
}

PdfDocument PdfDocument::openBytes(std::string bytes, const std::stop_token& stop) {
    return PdfDocument(load(std::move(bytes), [&](Impl& impl) {
        impl.stop = stop;
        impl.document.processInputSource(pdfstamp::makeStoppableSource(
            "memory", impl.bytes.data(), impl.bytes.size(), &impl.stop));
    }));
}

void PdfDocument::watch(const std::stop_token& stop) {
    impl_->stop = stop;
}

bool isEncryptedPDF(std::span<const std::uint8_t> bytes) {
    QPDF document;
    document.setSuppressWarnings(true);
    try {
        document.processMemoryFile("memory", reinterpret_cast<const char*>(bytes.data()),
                                   bytes.size());
        return document.isEncrypted();
    } catch (const QPDFExc& failure) {
        return failure.getErrorCode() == qpdf_e_password;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

bool PdfDocument::isLocked() const {
    return impl_->locked;
}

QPDF& PdfDocument::qpdf() const {
    if (impl_->locked)
        throw WatermarkException(WatermarkError::lockedPDF);
    return impl_->document;
}

bool PdfDocument::allowsComments() const {
    QPDF& document = qpdf();
    return withQpdf(WatermarkError::unreadable, [&] { return document.allowModifyAnnotation(); });
}

void PdfDocument::requireUndamaged() const {
    QPDF& document = qpdf();
    withQpdf(WatermarkError::unreadable, [&] {
        const bool repaired = document.anyWarnings();
        const std::optional<int> declared = declaredPageCount(document);
        if (repaired || !declared || *declared <= wholeTreeCheckLimit) {
            for (const QPDFObjectHandle& page : document.getAllPages())
                readContentStreams(page);
        }
        if (!onlyLosslessRepairs(document.getWarnings()))
            throw WatermarkException(WatermarkError::unreadable);
    });
}

bool PdfDocument::allowsContentChanges() const {
    QPDF& document = qpdf();
    return withQpdf(WatermarkError::unreadable, [&] { return document.allowModifyOther(); });
}

int PdfDocument::pageCount() const {
    QPDF& document = qpdf();
    return withQpdf(WatermarkError::unreadable, [&] {
        if (std::optional<int> declared = declaredPageCount(document))
            return *declared;
        std::size_t count = document.getAllPages().size();
        if (count > static_cast<std::size_t>(INT_MAX))
            throw WatermarkException(WatermarkError::unreadable);
        return static_cast<int>(count);
    });
}

PdfPageGeometry PdfDocument::pageGeometry(int index) const {
    QPDF& document = qpdf();
    return withQpdf(WatermarkError::invalidPage, [&] {
        // The first page, which inspection asks for, without walking a long tree.
        std::optional<QPDFObjectHandle> object;
        if (index == 0)
            object = firstPageOfSoundTree(document);
        if (!object) {
            const auto& pages = document.getAllPages();
            if (index < 0 || static_cast<std::size_t>(index) >= pages.size())
                throw WatermarkException(WatermarkError::invalidPage);
            object = pages[static_cast<std::size_t>(index)];
        }
        QPDFPageObjectHelper page(*object);

        constexpr PdfRect usLetter{0, 0, 612, 792};
        PdfRect media = rectangle(page.getAttribute("/MediaBox", false)).value_or(usLetter);
        PdfPageGeometry geometry;
        geometry.cropBox = media;
        if (auto crop = rectangle(page.getAttribute("/CropBox", false))) {
            if (auto visible = intersection(*crop, media))
                geometry.cropBox = *visible;
        }
        geometry.rotation = normalisedRotation(page.getAttribute("/Rotate", false));
        return geometry;
    });
}

} // namespace quillary

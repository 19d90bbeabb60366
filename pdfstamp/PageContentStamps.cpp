// The stamp pages drawn into the pages' own content rather than laid over them as
// annotations: a watermark that stays when annotations are deleted or flattened.

#include "pdfstamp/ContentNesting.h"
#include "pdfstamp/OverlayRun.h"
#include "pdfstamp/StampOverlay.h"
#include "pdfstamp/StampOverlayDocument.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace quillary::pdfstamp;

// The resource names of the forms start with this; a suffix is added when a page of the
// source already uses a name that starts with it.
constexpr const char* namePrefix = "/QuillaryWatermark";

// The watermark is an artifact of the page (pagination, subtype watermark): screen readers
// and text extraction of a tagged PDF pass over it, and it belongs to no structure element.
constexpr const char* artifactStart = "/Artifact <</Type /Pagination /Subtype /Watermark>> BDC\n";

// A PDF number with the shortest decimal digits that read back as `value`, never in
// exponent notation (which PDF has not).
std::string pdfNumber(double value) {
    if (value == 0)
        return "0";
    char digits[400];
    auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    if (error != std::errc())
        throw std::invalid_argument("a number PDF cannot write");
    return std::string(digits, end);
}

std::string repeated(const char* text, long times) {
    std::string result;
    for (long i = 0; i < times; ++i)
        result += text;
    return result;
}

// The nesting of a page's content: of each stream, composed in order. Streams are looked at
// once however many pages share them. Content that cannot be decoded counts as balanced:
// a viewer cannot draw it either.
class PageNesting {
public:
    SaveNesting of(const std::vector<QPDFObjectHandle>& streams) {
        SaveNesting page;
        for (QPDFObjectHandle stream : streams) {
            const SaveNesting part = ofStream(stream);
            page.lowest = std::min(page.lowest, page.final + part.lowest);
            page.final += part.final;
        }
        return page;
    }

private:
    SaveNesting ofStream(QPDFObjectHandle stream) {
        const QPDFObjGen key = stream.getObjGen();
        if (auto known = streams_.find(key); known != streams_.end())
            return known->second;
        SaveNesting nesting;
        try {
            SaveNestingScanner scanner;
            bool decoded = false;
            // Warnings are suppressed: a stream that cannot be decoded here is copied as it
            // is, exactly as without this scan.
            if (stream.pipeStreamData(&scanner, &decoded, 0, qpdf_dl_generalized, true, false) &&
                decoded) {
                scanner.finish();
                nesting = scanner.nesting();
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            nesting = SaveNesting();
        }
        if (key.isIndirect())
            streams_.emplace(key, nesting);
        return nesting;
    }

    std::map<QPDFObjGen, SaveNesting> streams_;
};

// The keys of the /XObject resources of every page, once per dictionary.
std::set<std::string> pageXObjectNames(std::vector<QPDFPageObjectHelper>& pages) {
    std::set<std::string> names;
    std::set<QPDFObjGen> seen;
    for (QPDFPageObjectHelper& page : pages) {
        QPDFObjectHandle resources = page.getAttribute("/Resources", false);
        if (!resources.isDictionary())
            continue;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary())
            continue;
        if (xobjects.isIndirect() && !seen.insert(xobjects.getObjGen()).second)
            continue;
        for (const std::string& key : xobjects.getKeys())
            names.insert(key);
    }
    return names;
}

// A name prefix that starts no name in `names`, so that every name made from it is new.
std::string unusedPrefix(const std::set<std::string>& names) {
    std::string prefix = namePrefix;
    for (;;) {
        auto clash = names.lower_bound(prefix);
        if (clash == names.end() || !clash->starts_with(prefix))
            return prefix;
        prefix += '_';
    }
}

// The page's resource dictionary, created on the page when it has none. It may be inherited
// from the page tree or shared with other pages; the names added to it are the forms', which
// no page uses, so every page that shares it may carry them.
QPDFObjectHandle resourcesOf(QPDFPageObjectHelper& page) {
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    if (resources.isNull()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
    } else if (!resources.isDictionary()) {
        throw DamagedDocument();
    }
    return resources;
}

// Draws the stamp pages into the source's pages and writes it. Source page i shows drawing
// page stampPages[i], or drawing page i when `stampPages` is null.
WrittenFile drawStamps(QPDF& source, const uint8_t* drawing, size_t drawingLength,
                       const size_t* stampPages, size_t pageCount, const std::stop_token& stop,
                       const quillary_encryption* encryption) {
    QPDF stamps;
    readFromMemory(stamps, drawingName, drawing, drawingLength);
    PagePairs pairs = pairPages(source, stamps, stampPages, pageCount);
    const std::string prefix = unusedPrefix(pageXObjectNames(pairs.sourcePages));

    // Each drawing page becomes one form, copied in once, however many pages draw it.
    std::vector<QPDFObjectHandle> forms(pairs.drawingPages.size());
    // The streams that wrap the pages' content are shared by every page that needs the same
    // bytes: a long document of one page shape gains two small streams in all.
    std::map<long, QPDFObjectHandle> openings;
    std::map<std::tuple<long, size_t, std::string, std::string>, QPDFObjectHandle> closings;
    PageNesting nesting;

    for (size_t i = 0; i < pairs.sourcePages.size(); ++i) {
        stopIfRequested(stop);
        QPDFPageObjectHelper& sourcePage = pairs.sourcePages[i];
        QPDFObjectHandle page = sourcePage.getObjectHandle();
        const size_t drawingPage = pairs.drawingPageOf[i];
        QPDFObjectHandle& form = forms[drawingPage];
        // As for the annotations: no /Matrix, a /BBox of (0, 0, w, h).
        if (!form.isInitialized())
            form = source.copyForeignObject(
                pairs.drawingPages[drawingPage].getFormXObjectForPage(false));
        const std::string name = prefix + std::to_string(drawingPage);

        QPDFObjectHandle resources = resourcesOf(sourcePage);
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (xobjects.isNull()) {
            xobjects = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
        } else if (!xobjects.isDictionary()) {
            throw DamagedDocument();
        }
        if (!xobjects.hasKey(name))
            xobjects.replaceKey(name, form);

        // The form lands on the crop box (the same box, read the same way, that an
        // annotation's /Rect would be) by a plain translation to its lower-left corner.
        QPDFObjectHandle box = sourcePage.getCropBox(false, false);
        if (!box.isRectangle())
            throw DamagedDocument();
        const QPDFObjectHandle::Rectangle corners = box.getArrayAsRectangle();
        const std::string left = pdfNumber(std::min(corners.llx, corners.urx));
        const std::string bottom = pdfNumber(std::min(corners.lly, corners.ury));

        // The page's content, saved and restored around, as deep as it needs: restores it
        // does not save first use up the extra saves, and saves it leaves open are closed,
        // so the form is drawn in the page's initial graphics state.
        QPDFObjectHandle contents = page.getKey("/Contents");
        std::vector<QPDFObjectHandle> items;
        if (contents.isArray())
            items = contents.getArrayAsVector();
        else if (contents.isStream())
            items.push_back(contents);
        std::vector<QPDFObjectHandle> streams;
        for (QPDFObjectHandle item : items)
            if (item.isStream())
                streams.push_back(item);
        const SaveNesting depth = nesting.of(streams);
        const long saves = 1 - depth.lowest;
        const long restores = saves + depth.final;

        QPDFObjectHandle& opening = openings[saves];
        if (!opening.isInitialized())
            opening = source.newStream(repeated("q\n", saves));
        QPDFObjectHandle& closing = closings[{restores, drawingPage, left, bottom}];
        if (!closing.isInitialized()) {
            std::string drawn = "\n" + repeated("Q\n", restores) + artifactStart + "q ";
            if (left != "0" || bottom != "0")
                drawn += "1 0 0 1 " + left + " " + bottom + " cm ";
            drawn += name + " Do Q\nEMC\n";
            closing = source.newStream(drawn);
        }

        // A new direct array, so that a /Contents array shared with other pages, or stored
        // as its own object, stays as it was.
        std::vector<QPDFObjectHandle> wrapped;
        wrapped.reserve(items.size() + 2);
        wrapped.push_back(opening);
        wrapped.insert(wrapped.end(), items.begin(), items.end());
        wrapped.push_back(closing);
        page.replaceKey("/Contents", QPDFObjectHandle::newArray(wrapped));
    }
    // The page lists hold a handle on every page; they are not needed while writing.
    pairs = PagePairs();
    return writeDocument(source, stop, encryption);
}

uint8_t* drawStampsOrNull(QPDF* opened, const uint8_t* document, size_t documentLength,
                          const uint8_t* drawing, size_t drawingLength, const size_t* stampPages,
                          size_t pageCount, size_t* outputLength, quillary_stamps_reason* reason,
                          const std::stop_token& stop = {},
                          const quillary_encryption* encryption = nullptr) noexcept {
    if (drawing == nullptr || stampPages == nullptr)
        return refuseArguments(outputLength, reason);
    auto work = [&](QPDF& source) {
        return drawStamps(source, drawing, drawingLength, stampPages, pageCount, stop, encryption);
    };
    return runOverlay(opened, document, documentLength, outputLength, reason, work);
}

} // namespace

extern "C" uint8_t* quillary_draw_shared_stamps(const uint8_t* document, size_t documentLength,
                                                const uint8_t* drawing, size_t drawingLength,
                                                const size_t* stampPages, size_t pageCount,
                                                size_t* outputLength,
                                                quillary_stamps_reason* reason) {
    return drawStampsOrNull(nullptr, document, documentLength, drawing, drawingLength, stampPages,
                            pageCount, outputLength, reason);
}

uint8_t* quillary_draw_shared_stamps_into_document(QPDF& source, const uint8_t* drawing,
                                                   size_t drawingLength, const size_t* stampPages,
                                                   size_t pageCount, size_t* outputLength,
                                                   quillary_stamps_reason* reason,
                                                   const std::stop_token& stop,
                                                   const quillary_encryption* encryption) noexcept {
    return drawStampsOrNull(&source, nullptr, 0, drawing, drawingLength, stampPages, pageCount,
                            outputLength, reason, stop, encryption);
}

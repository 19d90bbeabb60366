#include "pdfstamp/DisplayCopy.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <vector>

namespace {

// The work of quillary_display_copy; every failure is an exception or an empty result.
std::shared_ptr<Buffer> displayCopy(const uint8_t* document, size_t documentLength) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("document", reinterpret_cast<const char*>(document), documentLength,
                          nullptr);

    // qpdf makes pages that the tree holds directly into objects of their own as it lists
    // them; the list is copied because changing the tree invalidates qpdf's own.
    const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    if (pages.empty())
        return nullptr;
    // Attributes that pages inherit from the old tree nodes would be lost with them.
    pdf.pushInheritedAttributesToPage();

    QPDFObjectHandle tree = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary({
        {"/Type", QPDFObjectHandle::newName("/Pages")},
        {"/Kids", QPDFObjectHandle::newArray(pages)},
        {"/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size()))},
    }));
    for (QPDFObjectHandle page : pages)
        page.replaceKey("/Parent", tree);
    pdf.getRoot().replaceKey("/Pages", tree);
    pdf.updateAllPagesCache();

    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setPreserveEncryption(false);
    writer.write();
    return writer.getBufferSharedPointer();
}

} // namespace

extern "C" uint8_t* quillary_display_copy(const uint8_t* document, size_t documentLength,
                                          size_t* outputLength) {
    if (outputLength == nullptr)
        return nullptr;
    *outputLength = 0;
    if (document == nullptr)
        return nullptr;
    try {
        std::shared_ptr<Buffer> written = displayCopy(document, documentLength);
        if (!written || written->getSize() == 0)
            return nullptr;
        auto* block = static_cast<uint8_t*>(std::malloc(written->getSize()));
        if (block == nullptr)
            return nullptr;
        std::memcpy(block, written->getBuffer(), written->getSize());
        *outputLength = written->getSize();
        return block;
    } catch (...) {
        // qpdf's errors for input it cannot read, a password it lacks, and allocation
        // failures must not cross the C boundary.
        return nullptr;
    }
}

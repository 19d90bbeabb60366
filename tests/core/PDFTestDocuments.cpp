/*
 * Produces PDF files as byte strings in memory in three ways: Cairo draws pages, string building
 * writes raw objects, and qpdf reads finished bytes to edit or encrypt them. The bytes from one
 * function can go into the next, for example from a drawing function through `rewritePDF` into
 * `ParsedPDF`. Calls share no state. Errors from Cairo and qpdf leave as exceptions, while
 * `addStamps` turns a null result into an empty optional.
 */
#include "tests/core/PDFTestDocuments.h"

#include "pdfstamp/StampOverlay.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

namespace quillary::test {

WatermarkSettings singleL() {
    WatermarkSettings settings;
    settings.text = "L";
    settings.layout = WatermarkLayout::single;
    settings.angle = 0;
    settings.scale = 0.18;
    settings.opacity = 1;
    settings.red = settings.green = settings.blue = 0;
    settings.x = 0;
    settings.y = 0;
    return settings;
}

std::string cairoPDF(const std::vector<PageSize>& pages) {
    std::string bytes;
    // A lambda without captures converts to the C function pointer Cairo expects, so the target
    // string travels through `closure`. Cairo may call it many times, and each call appends.
    cairo_write_func_t append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &bytes, 100, 100);
    cairo_t* context = cairo_create(surface);
    for (const PageSize& page : pages) {
        // Has to come before the page's first drawing; it replaces the 100 by 100 points given at
        // creation.
        cairo_pdf_surface_set_size(surface, page.width, page.height);
        cairo_rectangle(context, 10, 10, 20, 20);
        cairo_fill(context);
        cairo_show_page(context);
    }
    cairo_destroy(context);
    // Finishing writes the rest of the PDF into `bytes`. The status is read while the surface
    // still exists, and the throw waits until it is destroyed, so an error leaks nothing.
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(cairo_status_to_string(status));
    return bytes;
}

std::string textPDF(int pages, unsigned seed) {
    static const char* const words[] = {
        "the",     "record",  "of",      "copies",  "sent",    "keeps",   "every",    "page",
        "review",  "draft",   "budget",  "quarter", "results", "market",  "analysis", "team",
        "project", "figures", "summary", "section", "report",  "annual",  "growth",   "costs",
        "and",     "with",    "before",  "after",   "which",   "shows",   "planned",  "notes"};
    std::string bytes;
    cairo_write_func_t append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &bytes, 595, 842);
    cairo_t* context = cairo_create(surface);
    // A small generator that makes the words depend on `seed` alone; unsigned overflow wraps,
    // which is well defined. The shift drops the low bits, which repeat after few draws. With seed
    // 0 the state starts at 1, the first draw gives 1015568748 >> 8 = 3967065, and its remainder
    // by 32 is 25, the word "with".
    unsigned state = seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int page = 0; page < pages; ++page) {
        cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(context, 20);
        cairo_move_to(context, 60, 80);
        const std::string heading = std::to_string(page + 1) + ". " +
                                    words[next() % std::size(words)] + " " +
                                    words[next() % std::size(words)];
        cairo_show_text(context, heading.c_str());
        cairo_select_font_face(context, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(context, 10.5);
        // A break adds its 6 points to the loop's own 14 and draws nothing. After a line at 120, a
        // break at 134 puts the next line at 154.
        for (double y = 120; y < 780; y += 14) {
            if (next() % 9 == 0) { // a paragraph break
                y += 6;
                continue;
            }
            std::string line;
            while (line.size() < 80)
                line += std::string(words[next() % std::size(words)]) + " ";
            cairo_move_to(context, 60, y);
            cairo_show_text(context, line.c_str());
        }
        cairo_show_page(context);
    }
    cairo_destroy(context);
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(cairo_status_to_string(status));
    return bytes;
}

std::string pdfFromObjects(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        // Taken before the object is appended, so it points at the object's number. The first is
        // 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const std::size_t table = pdf.size();
    // The count is one more than the objects because entry 0 heads the list of free entries. Each
    // entry must be exactly 20 bytes, hence the zero padding below and the space before each
    // newline.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string digits = std::to_string(offset);
        pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return pdf;
}

std::string rewritePDF(const std::string& pdf, const std::function<void(QPDF&)>& edit) {
    QPDF document;
    // qpdf reads from the caller's buffer instead of copying it, so `pdf` has to outlive
    // `document`.
    document.processMemoryFile("test", pdf.data(), pdf.size());
    edit(document);
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

std::string encryptedPDF(const std::string& pdf, const std::string& userPassword,
                         bool allowAnnotate, bool allowOtherChanges) {
    QPDF document;
    document.processMemoryFile("test", pdf.data(), pdf.size());
    QPDFWriter writer(document);
    writer.setOutputMemory();
    // `allowOtherChanges` fills three places: assembling pages, filling in forms and other
    // modifications. The two leading `true` values allow accessibility and extraction, and the
    // last one encrypts the metadata too.
    writer.setR6EncryptionParameters(userPassword.c_str(), "owner", true, true, allowOtherChanges,
                                     allowAnnotate, allowOtherChanges, allowOtherChanges,
                                     qpdf_r3p_full, true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

// `bytes_` is declared before `pdf_`, so it is filled before qpdf reads from it and destroyed
// after the QPDF object.
ParsedPDF::ParsedPDF(std::string bytes) : bytes_(std::move(bytes)), pdf_(std::make_unique<QPDF>()) {
    pdf_->processMemoryFile("result", bytes_.data(), bytes_.size());
}

std::vector<QPDFObjectHandle> ParsedPDF::pages() {
    std::vector<QPDFObjectHandle> handles;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*pdf_).getAllPages())
        handles.push_back(page.getObjectHandle());
    return handles;
}

std::vector<double> numbers(QPDFObjectHandle array) {
    std::vector<double> values;
    for (QPDFObjectHandle& item : array.getArrayAsVector())
        values.push_back(item.getNumericValue());
    return values;
}

std::optional<std::string> addStamps(const std::string& document, const std::string& drawing,
                                     const std::string& text) {
    // Starts at a value other than 0, so the check below shows that a failing call really wrote
    // the length.
    size_t length = 12345;
    uint8_t* block =
        quillary_add_stamps(reinterpret_cast<const uint8_t*>(document.data()), document.size(),
                            reinterpret_cast<const uint8_t*>(drawing.data()), drawing.size(),
                            reinterpret_cast<const uint8_t*>(text.data()), text.size(), &length);
    if (block == nullptr) {
        EXPECT_EQ(length, 0u);
        return std::nullopt;
    }
    std::string result(reinterpret_cast<const char*>(block), length);
    std::free(block);
    EXPECT_GT(length, 0u);
    return result;
}

} // namespace quillary::test

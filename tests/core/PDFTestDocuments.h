#pragma once

// PDF documents made at test time, and qpdf helpers to change and inspect them.

#include "core/model/WatermarkSettings.h"

#include <functional>
#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

namespace quillary::test {

/// One big opaque black "L" in the lower-left corner: its ink shows where the corner of a
/// page as displayed is and which way is up.
WatermarkSettings singleL();

struct PageSize {
    double width;
    double height;
};

/// A PDF made by Cairo with one page of each size, each holding a small filled square.
std::string cairoPDF(const std::vector<PageSize>& pages);

/// A PDF made by Cairo of `pages` A4 pages of running text (a heading and justified-looking
/// lines of words drawn from `seed`), like a report: every page reads differently.
std::string textPDF(int pages, unsigned seed);

/// A PDF file written by hand from the bodies of `objects`, numbered from 1 (object 1 is the
/// catalog), with an exact cross-reference table: for structures that qpdf and Cairo never
/// write.
std::string pdfFromObjects(const std::vector<std::string>& objects);

/// `pdf` read by qpdf, changed by `edit` and written again.
std::string rewritePDF(const std::string& pdf, const std::function<void(QPDF&)>& edit);

/// `pdf` encrypted (AES-256) with `userPassword` (empty: anyone may open it) and the owner
/// password "owner"; `allowAnnotate` and `allowOtherChanges` set the permissions to add or
/// change annotations and to change the document otherwise. Everything else is allowed.
std::string encryptedPDF(const std::string& pdf, const std::string& userPassword,
                         bool allowAnnotate, bool allowOtherChanges);

/// A parsed PDF that keeps the bytes qpdf reads from.
class ParsedPDF {
public:
    explicit ParsedPDF(std::string bytes);
    QPDF& pdf() { return *pdf_; }
    std::vector<QPDFObjectHandle> pages();

private:
    std::string bytes_;
    std::unique_ptr<QPDF> pdf_;
};

/// The numbers of a PDF array.
std::vector<double> numbers(QPDFObjectHandle array);

/// quillary_add_stamps on byte strings: the result, or nothing when it returns null. Also
/// checks that the reported length matches (0 on failure).
std::optional<std::string> addStamps(const std::string& document, const std::string& drawing,
                                     const std::string& text);

} // namespace quillary::test

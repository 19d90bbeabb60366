#pragma once

#include "core/pdf/PDFBytes.h"

#include <filesystem>
#include <stop_token>

namespace quillary {

/// Where the installation keeps the qpdf program that optimizePDF runs:
/// `<directory of the running executable>/../libexec/quillary/qpdf`, the same in the build
/// tree and in an installed tree (both hold a link to the system's qpdf there). Empty when
/// the running executable cannot be found. Found once per process.
const std::filesystem::path& pdfOptimizerPath();

/// Rewrites a finished PDF losslessly with the installed qpdf program (object streams,
/// every stream Flate-compressed at level 9, already compressed streams recompressed) and
/// returns the result when it is strictly smaller than `pdf`; otherwise returns `pdf`
/// itself, unchanged. An encrypted `pdf` also comes back unchanged, without running the
/// program: its result would lose the encryption and the restrictions that come with it,
/// and only the owner password could put them back.
///
/// The program works on copies in a new private work directory, "WatermarkPDF-" followed by
/// a random upper-case UUID under the user's temporary directory (mode 0700), which is
/// removed with its content on every return. The program is started directly with an
/// argument vector (no shell), its output goes to the null device, and it is never left
/// running: the call polls it every 0.03 s and, when `cancel` is triggered, stops it and
/// waits for it.
///
/// Throws
///  * WatermarkException(pdfOptimizerMissing) when no executable file is at
///    pdfOptimizerPath(); nothing is created then;
///  * WatermarkException(pdfOptimizationFailed) when the program ends with a non-zero
///    status or by a signal (qpdf also reports warnings with a non-zero status), or
///    reports success but leaves an empty file;
///  * std::system_error with the system's message when the work directory cannot be
///    created, the copy cannot be written, the program cannot be started or its result
///    cannot be read;
///  * CancellationError when `cancel` is triggered before the program starts, while it
///    runs or right after it has finished.
/// On failure `pdf` is released; callers that still need it pass a copy.
PDFBytes optimizePDF(PDFBytes pdf, const std::stop_token& cancel);

/// optimizePDF with the program at `tool` and the work directory made under
/// `temporaryRoot` instead of the user's temporary directory (when it is not empty). For
/// tests and benchmarks.
PDFBytes optimizePDF(PDFBytes pdf, const std::stop_token& cancel, const std::filesystem::path& tool,
                     const std::filesystem::path& temporaryRoot = {});

} // namespace quillary

#pragma once

#include "core/engine/CopyTracing.h"
#include "core/image/ImageExportOptions.h"
#include "core/image/ImageFormat.h"
#include "core/image/PreparedImage.h"
#include "core/model/RecipientTable.h"
#include "core/model/WatermarkSettings.h"
#include "core/painting/WatermarkLogo.h"
#include "core/pdf/PDFCompressionMode.h"
#include "core/pdf/PDFProtection.h"
#include "core/pdf/PDFWatermarkMode.h"
#include "core/sources/SourceDocument.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

/// Receives the fraction done, 0 to 1, on the thread that runs the operation.
using ProgressCallback = std::function<void(double)>;

/// Who a copy is for and the day it is made: with the source and the page, what the fields
/// of the watermark text are filled in with (fillFields, core/model/WatermarkFields.h).
/// The default is a copy without recipient made today, which paints a text without fields
/// exactly as typed.
struct CopyContext {
    CopyContext() = default;
    /// A copy for `recipient` on `date`, with an e-mail address and an open password when
    /// given: CopyContext{"Alice", "2026-12-14"}.
    CopyContext(std::string recipientName, std::string day, std::string address = {},
                std::string openPassword = {})
        : recipient(std::move(recipientName)), date(std::move(day)), email(std::move(address)),
          password(std::move(openPassword)) {}

    /// `{name}`; empty when the export has no recipients (`{name}` is then painted as typed).
    std::string recipient;
    /// `{date}` as "YYYY-MM-DD"; empty for today in the local time zone.
    std::string date;
    /// `{email}`; empty when the recipient has none.
    std::string email;
    /// The recipient's own open password, for a protected copy whose open password comes
    /// from the recipients (OpenPasswordSource::recipients); empty when none was given.
    std::string password;

    bool operator==(const CopyContext&) const = default;
};

/// What exportFile wrote besides the file.
struct ExportedCopy {
    /// True when the copy is a protected (encrypted) PDF.
    bool isProtected = false;
    /// The open password generated for the copy (OpenPasswordSource::generated); empty
    /// otherwise. It exists nowhere else: the caller shows it to the user once.
    std::string generatedPassword;

    bool operator==(const ExportedCopy&) const = default;
};

/// What a batch export did.
struct BatchExportResult {
    /// The files written, in the order of the sources (and, for each source, of the
    /// recipients).
    std::vector<std::filesystem::path> files;
    /// One line per copy that failed, in the order of the copies: the source's file name
    /// (followed by " → " and the recipient when there are recipients), "：", then the
    /// message (the error's description in the saved language, or the system's).
    std::vector<std::string> failures;
    /// True when the batch stopped because it was cancelled.
    bool cancelled = false;
    /// With recipients, the recipient of each file of `files`, at the same index; empty
    /// for a batch without recipients.
    std::vector<std::string> recipients;
    /// With recipients, the id of each file's record in the record of copies sent
    /// (CopyLedger), at the same index.
    std::vector<std::string> copyIds;
    /// With protection whose open passwords are generated, the password of each file of
    /// `files`, at the same index (empty for a picture); empty otherwise.
    std::vector<std::string> generatedPasswords;
    /// How many of `files` are protected PDFs, and how many are pictures written as usual
    /// although protection was asked for (pictures cannot be encrypted).
    std::size_t protectedCopies = 0;
    std::size_t unprotectedPictures = 0;

    bool operator==(const BatchExportResult&) const = default;
};

/// How many sources a batch works on at once.
struct BatchConcurrency {
    /// At most this many at a time; 0: one per hardware thread. 1 works on one source after
    /// the other on the calling thread.
    unsigned jobs = 0;
    /// Fewer when their estimated peak memory (estimatedPeakBytes, core/engine/
    /// BatchScheduler.h) would together pass this many bytes; 0: half of the memory
    /// available when the batch starts. A source whose estimate alone passes it runs alone.
    std::uint64_t memoryBudget = 0;
};

/// The core's facade: stateless, synchronous operations, each safe to run on any thread and
/// for several inputs at once. Every operation returns its result or throws one of the
/// core's three kinds of failure (core/errors/Failure.h).
class WatermarkEngine {
public:
    WatermarkEngine() = delete;

    /// Reads the file at `url` and describes it. The file is only read, never changed.
    ///
    /// `url` must be an absolute local path: a relative path (including one that looks like
    /// a web address such as "https://host/a.png") is refused before anything is read.
    /// A name ending in ".pdf" in any letter case is read as a PDF; every other file is read
    /// as a single still picture, whatever its name says: only its header is read (no pixel
    /// is decoded), and the container type comes from the content.
    ///
    /// Throws WatermarkException with
    ///  * unreadable — not an absolute path, not a readable regular file, no supported
    ///    picture or PDF in it, a damaged header, a PDF without pages;
    ///  * animatedImage — a picture file holding several frames or pages (animated GIF,
    ///    PNG or WebP, multi-page TIFF, HEIF collections);
    ///  * lockedPDF — a PDF that needs a password to open.
    static SourceDocument inspect(const std::filesystem::path& url);

    /// The logo at `path`, decoded, for `WatermarkSettings::logo`: readWatermarkLogo()
    /// (core/painting/WatermarkLogo.h). Throws WatermarkException with unreadableLogo or
    /// logoTooLarge as that does; std::runtime_error when the picture library cannot be
    /// loaded. Safe on any thread.
    static std::shared_ptr<const WatermarkLogo> readLogo(const std::filesystem::path& path);

    /// The finished export of the picture `source` with these inputs, kept in memory: the
    /// bytes renderImage produces (core/image/Composition.h) and their pixel size. Writes
    /// nothing. Throws what renderImage throws, unchanged: invalidSettings, unreadable (also
    /// for a PDF), animatedImage, unsupportedOutput, invalidImageOptions, renderFailed,
    /// targetTooSmall, or CancellationError when `stop` is requested. The text painted is
    /// `settings.text` with its fields filled in for `copy` (page 1 of 1); whether the
    /// settings are valid is judged on the text as typed.
    static PreparedImage prepareImage(const SourceDocument& source,
                                      const WatermarkSettings& settings, ImageFormat format,
                                      const ImageExportOptions& imageOptions,
                                      const std::stop_token& stop = {},
                                      const CopyContext& copy = {});

    /// Writes `prepared.data()` to `destination` atomically: the file there afterwards is
    /// either the whole new file or what it was before, and a file already there is
    /// replaced. Whether the prepared image still matches the current settings is the
    /// caller's business.
    ///
    /// Throws, before anything is written: WatermarkException(originalFile) when
    /// `destination` names the file of `source` (checkNotOriginal,
    /// core/platform/FileIdentity.h); CancellationError when `stop` is requested. A write
    /// failure is the system's std::system_error; it leaves no temporary file behind.
    static void writePreparedImage(const PreparedImage& prepared, const SourceDocument& source,
                                   const std::filesystem::path& destination,
                                   const std::stop_token& stop = {});

    /// Writes a watermarked copy of `source` to `destination` (the operation the user knows
    /// as export; `export` is a C++ keyword). In order: the settings must be valid, the
    /// destination must not be the source (checkNotOriginal), then the bytes are produced —
    /// a PDF through stampPDF (progress after each page) and, with `pdfCompression`
    /// lossless, optimizePDF; a picture through renderImage (`format`, `imageOptions`),
    /// then progress 1 once — and written atomically: the file appears whole or not at all,
    /// and a file already at `destination` is replaced. PDFs ignore `format` and
    /// `imageOptions`; pictures ignore `pdfCompression` and `pdfWatermark`. `pdfWatermark`
    /// tells stampPDF how the watermark goes into a PDF, with the stamp annotation as its
    /// default, so that callers that do not offer the choice stay as they are. The fields of
    /// the text are filled in for `copy`, each page of a PDF with its own number; the
    /// settings' validity is judged on the text as typed.
    ///
    /// Throws WatermarkException(invalidSettings) before anything else,
    /// WatermarkException(originalFile) before any work, CancellationError when `stop` is
    /// requested before the work, inside it or before writing, and every failure of
    /// stampPDF, optimizePDF and renderImage unchanged; the system's std::system_error
    /// when the file cannot be written. Nothing is written on any failure, and a file
    /// already at `destination` stays as it was.
    ///
    /// With `protection` enabled a PDF copy is encrypted (copyEncryption, core/pdf/
    /// PDFProtection.h: its open password by the protection's source, `copy.password` for
    /// the recipients', a new random owner password) as it is written; with lossless
    /// optimisation the optimiser runs on the copy before it is encrypted and never sees a
    /// password (optimizeProtectedPDF). A picture is written as usual. Throws
    /// WatermarkException(unusablePassword), before any work, when the open password is
    /// missing or not usable. Returns whether the copy is protected and its generated open
    /// password.
    static ExportedCopy exportFile(const SourceDocument& source,
                                   const std::filesystem::path& destination,
                                   const WatermarkSettings& settings, ImageFormat format,
                                   const ImageExportOptions& imageOptions,
                                   PDFCompressionMode pdfCompression,
                                   const ProgressCallback& progress,
                                   const std::stop_token& stop = {},
                                   PDFWatermarkMode pdfWatermark = PDFWatermarkMode::annotation,
                                   const CopyContext& copy = {},
                                   const PDFProtection& protection = {});

    /// Writes a watermarked copy of every source into the existing `folder`, as exportFile
    /// would, named by batchOutputLocation (core/engine/OutputNaming.h) with the extension of
    /// the format each is written in. Several sources are worked on at once (`concurrency`):
    /// each copy's bytes are made on its own, then the copies are named and written one at a
    /// time in the order of the sources, so names, files and failures are exactly those of a
    /// run one source after the other, whatever finishes first. A source that fails adds a
    /// line to `failures` and the batch goes on. Progress: every source counts 1/n of the
    /// whole, a PDF in steps of its pages, a picture once its bytes are ready; the value
    /// reported only grows and reaches 1 once, when every source is done (nothing for an
    /// empty list). `progress` is called on the calling thread or on one of the batch's own,
    /// never on two at once. When `stop` is requested no further source starts or is
    /// written: files written so far stay, the sources in progress (made or not) are neither
    /// written nor listed, and `cancelled` is set. `pdfWatermark` as for
    /// exportFile. Never throws, but for std::bad_alloc and failures to start a thread
    /// (std::system_error).
    ///
    /// With `recipients` (names as given, neither empty nor repeated: see
    /// normalisedRecipients), every source is written once per recipient: the copies, in
    /// the order of the sources and, for each, of the recipients, take the place of the
    /// sources above (each a job of its own, named and written in that order), each with its
    /// recipient's `{name}` and named by recipientOutputLocation. Progress and failures then
    /// count copies, and a failure's line names the recipient after the file name (" → ").
    /// A PDF is read and checked once for all its copies, which are stamped one after the
    /// other. Without recipients the batch is exactly as described above. All copies of one
    /// batch share the day of `{date}`.
    ///
    /// With recipients, every copy is also recorded in the record of copies sent at
    /// `ledgerFile` (CopyLedger, core/ledger/CopyLedger.h; empty: its default location) and
    /// carries an invisible mark keyed by the record's secret and the copy's id: a picture
    /// the pattern of PictureMark in its luminance, a PDF a document identifier of its own
    /// (the first element of its trailer /ID, unless the source is encrypted) and the same
    /// token in its document information (/QuillaryCopy). The record is added as pending
    /// before the copy is renamed into place and completed after; when it cannot be
    /// written (or the database cannot be opened) that copy fails with the database's
    /// message and nothing is written for it. `copyIds` then lists each file's copy id.
    static BatchExportResult
    exportBatch(const std::vector<SourceDocument>& sources, const std::filesystem::path& folder,
                const WatermarkSettings& settings, ImageFormat format,
                const ImageExportOptions& imageOptions, PDFCompressionMode pdfCompression,
                const ProgressCallback& progress, const std::stop_token& stop = {},
                const BatchConcurrency& concurrency = {},
                PDFWatermarkMode pdfWatermark = PDFWatermarkMode::annotation,
                const std::vector<std::string>& recipients = {},
                const std::filesystem::path& ledgerFile = {});

    /// exportBatch with recipients who may have an e-mail address (`{email}`) and an open
    /// password, and with `protection`: every PDF copy is protected as exportFile protects
    /// it, a generated open password is listed in `generatedPasswords`, pictures are
    /// written as usual and counted in `unprotectedPictures`. A copy whose open password is
    /// missing or not usable (OpenPasswordSource::recipients with a recipient without one)
    /// fails with WatermarkError::unusablePassword and the batch goes on. Recipients'
    /// names must be neither empty nor repeated.
    static BatchExportResult
    exportBatch(const std::vector<SourceDocument>& sources, const std::filesystem::path& folder,
                const WatermarkSettings& settings, ImageFormat format,
                const ImageExportOptions& imageOptions, PDFCompressionMode pdfCompression,
                const ProgressCallback& progress, const std::stop_token& stop,
                const BatchConcurrency& concurrency, PDFWatermarkMode pdfWatermark,
                const std::vector<Recipient>& recipients, const PDFProtection& protection,
                const std::filesystem::path& ledgerFile = {});

    /// `settings` with the text that the export of `copy` of `source` paints on page `page`
    /// (0-based; 0 for pictures): its fields filled in (fillFields), for code that paints
    /// the settings itself, such as the live preview (PreviewCanvas). Settings that are not
    /// valid as typed come back unchanged. Never fails (but for std::bad_alloc).
    static WatermarkSettings paintedSettings(const SourceDocument& source, long page,
                                             const WatermarkSettings& settings,
                                             const CopyContext& copy = {});

    /// Where the record of copies sent is kept when no other file is named: CopyLedger::
    /// defaultLocation(), `$XDG_DATA_HOME/quillary/copies.sqlite`. Never fails.
    static std::filesystem::path ledgerLocation();

    /// The complete records of the copies sent in the record at `ledgerFile` (empty: its
    /// default location), newest first, whose recipient, copy path or source path holds
    /// `search` (CopyLedger::copiesSent; empty: all). A record that does not exist yet
    /// holds no copies: none are returned and nothing is created. Throws LedgerError when
    /// the record exists but cannot be opened or read.
    static std::vector<CopyRecord> copiesSent(std::string_view search = {},
                                              const std::filesystem::path& ledgerFile = {});

    /// Whose copy the file at `file` is, from the record of copies sent at `ledgerFile`
    /// (empty: its default location): traceCopy (core/engine/CopyTracing.h), with each
    /// record's source as the original. Only reads: the record is not created when it does
    /// not exist.
    ///
    /// Throws LedgerError when there is no record at `ledgerFile` or it cannot be opened or
    /// read; std::system_error when `file` cannot be read; CancellationError when `stop`
    /// is requested.
    static TraceResult traceCopy(const std::filesystem::path& file,
                                 const std::filesystem::path& ledgerFile = {},
                                 const std::stop_token& stop = {});

    /// A PNG showing `source` as the export would look, for the preview pane:
    ///  * a picture: the bytes renderImage produces, as a thumbnail at most 1500 pixels a
    ///    side (so format, compression, resizing and turns show); with `original`, the
    ///    source itself, upright, at most 1500 pixels a side, without the watermark
    ///    (settings, format and options then play no part);
    ///  * a PDF: page `page` (0-based) as displayed, on white, fitted into 1500 × 1500
    ///    pixels, with the watermark painted over it unless `original` (invalid settings
    ///    show the page without a watermark). `format` and `imageOptions` play no part.
    ///
    /// Throws WatermarkException with unreadable, lockedPDF or invalidPage (no such page)
    /// for PDFs; every failure of renderImage, loadImage and the thumbnail for pictures
    /// (invalidSettings included); renderFailed when the bitmap or the PNG cannot be made;
    /// CancellationError when `stop` is requested. The watermark shows the text filled in
    /// for `copy` and the page shown.
    static std::string preview(const SourceDocument& source, long page,
                               const WatermarkSettings& settings, bool original,
                               const ImageExportOptions& imageOptions, ImageFormat format,
                               const std::stop_token& stop = {}, const CopyContext& copy = {});
};

} // namespace quillary

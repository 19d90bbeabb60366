#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quillary {

/// The record of copies sent cannot be opened, read or written. what() is a message for the
/// user, in the saved interface language, naming the file and the database's reason. It
/// counts as a system failure (core/errors/Failure.h).
class LedgerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One copy made for a recipient, as the record of copies sent keeps it.
struct CopyRecord {
    /// 16 lower-case hexadecimal digits: 64 random bits, unique in the record.
    std::string copyId;
    /// False while the copy is being written (see CopyLedger).
    bool complete = false;
    /// When the copy was made, UTC, "YYYY-MM-DDTHH:MM:SSZ".
    std::string created;
    std::string recipient;
    std::string sourcePath;
    std::int64_t sourceSize = 0;
    std::string sourceSha256; ///< hexadecimal
    std::string copyPath;
    std::int64_t copySize = 0;
    std::string copySha256; ///< hexadecimal
    /// The watermark settings and the output options used, as JSON.
    std::string settingsJson;
    std::string optionsJson;
    /// "picture" or "pdf".
    std::string kind;
    /// PDFs: the first element of the copy's trailer /ID, hexadecimal.
    std::string documentId;
    /// What tracing needs besides the key: the mark's parameters, as JSON.
    std::string markJson;
    /// A small grey thumbnail of the source picture (see PictureMark.h), for narrowing the
    /// candidates of a leaked picture; empty for PDFs.
    std::string fingerprint;
    /// A protected copy's generated open password, kept so that it can be given again;
    /// empty when the password was not generated (the user's own is never stored).
    std::string openPassword;
};

/// The record of copies sent: an SQLite database that the window and the command line
/// share, by default `$XDG_DATA_HOME/quillary/copies.sqlite` (readable and writable by its
/// owner only). Several processes and threads may write to it at once: it runs in WAL mode
/// with a busy timeout, and every change is one short transaction.
///
/// The database holds a secret key, made at random when it is created, that keys every
/// invisible mark (markKey), so that nobody without the database can read or forge one.
///
/// Consistency with the copies on disk: a copy's record is added as pending, with the
/// copy's final path and digest, before the copy is renamed into place, and marked complete
/// after; a failure to add it fails the copy before anything is written. A process killed
/// in between leaves a pending record: whoever opens the database next settles the pending
/// records of processes of this machine that have ended, completing those whose file is on
/// disk with the recorded digest and removing the others. So no copy is on disk without its
/// record, and no complete record names a copy that was never finished. Pending records of
/// running processes (and of other machines sharing the file) are left alone and are never
/// listed as copies sent; tracing still considers them, as their copy may exist.
///
/// Thread-safe: one connection, used under a lock.
class CopyLedger {
public:
    /// `$XDG_DATA_HOME/quillary/copies.sqlite`, `~/.local/share/quillary/copies.sqlite` when
    /// the variable is unset or not absolute.
    static std::filesystem::path defaultLocation();

    /// Opens the database at `file`, creating it (and its folder, mode 0700) with mode 0600
    /// when it does not exist, and settles the pending records of ended processes. A
    /// database that can be read but not written opens; adding a record then fails.
    /// Throws LedgerError when the file cannot be opened or created, is not a database or is
    /// damaged, or holds no key and cannot be written.
    explicit CopyLedger(const std::filesystem::path& file);
    ~CopyLedger();
    CopyLedger(const CopyLedger&) = delete;
    CopyLedger& operator=(const CopyLedger&) = delete;

    const std::filesystem::path& file() const { return file_; }

    /// A new copy id: 64 random bits as 16 hexadecimal digits.
    static std::string newCopyId();

    /// The key of the marks of copy `copyId`: HMAC-SHA-256 of the id under the database's
    /// secret, with `purpose` ("picture", "pdf-id" …) telling apart keys for different
    /// marks.
    std::string markKey(std::string_view copyId, std::string_view purpose) const;

    /// Adds `record` as pending (its `complete` and `created` are set here). Throws
    /// LedgerError when it cannot be written (read-only file, full disk, damaged database).
    void addPending(CopyRecord record);
    /// Marks the record complete once its copy is in place. Throws LedgerError.
    void complete(const std::string& copyId);
    /// Removes a pending record whose copy was not written. Throws LedgerError.
    void discard(const std::string& copyId);

    /// The complete records, newest first, whose recipient or copy or source path holds
    /// `search` (any letter case for ASCII; empty: all). Throws LedgerError.
    std::vector<CopyRecord> copiesSent(std::string_view search = {}) const;
    /// Every record tracing may consider: the complete ones and the pending ones, newest
    /// first. Throws LedgerError.
    std::vector<CopyRecord> candidates() const;

private:
    void settleEndedWriters();

    std::filesystem::path file_;
    sqlite3* database_ = nullptr;
    std::string secret_;
    mutable std::mutex mutex_;
};

} // namespace quillary

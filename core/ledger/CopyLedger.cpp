/*
 * Keeps the record of copies in SQLite, along with the secret from which mark keys are derived.
 * The constructor prepares the file, opens it, creates the tables and the secret if needed, loads
 * the secret and then settles what ended processes left pending. After that a copy goes through
 * addPending and then either complete or discard, while copiesSent and candidates read the rows
 * back. Statements are prepared per call and turn SQLite errors into LedgerError through fail. The
 * methods that use the connection after construction hold the object's mutex.
 */
#include "core/ledger/CopyLedger.h"

#include "core/language/AppLanguage.h"
#include "core/ledger/Digest.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillary {
namespace {

// A busy database (another process writing) is waited for this long before giving up.
constexpr int busyTimeoutMilliseconds = 30000;

// The file fills the first placeholder and the reason the second. `reason` must own its text,
// because SQLite's message buffer can change or vanish with the connection.
[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason) {
    throw LedgerError(
        AppLanguage::current().text("副本记录 %@ 无法使用：%@", {file.string(), reason}));
}

// A prepared statement, finalized on every path.
class Statement {
public:
    // Keeps a reference to `file`, which must outlive the statement; callers pass the ledger's own
    // path. When preparing fails, SQLite leaves the handle null, so nothing needs finalizing.
    Statement(sqlite3* database, const std::filesystem::path& file, const char* sql)
        : database_(database), file_(file) {
        if (sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr) != SQLITE_OK)
            fail(file_, sqlite3_errmsg(database));
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, whereas the columns read by text() and integer() count from 0.
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary such as utcNow() may be
    // bound. Each bind returns the statement for chaining.
    Statement& bind(int index, std::string_view text) {
        // An empty view may have no data: bound as such it would be NULL, not ''.
        sqlite3_bind_text(statement_, index, text.empty() ? "" : text.data(),
                          static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int index, std::string_view bytes) {
        sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    // True while there is a row; throws on failure.
    bool step() {
        const int status = sqlite3_step(statement_);
        if (status == SQLITE_ROW)
            return true;
        if (status == SQLITE_DONE)
            return false;
        fail(file_, sqlite3_errmsg(database_));
    }
    // Serves TEXT and BLOB columns alike and takes the length from SQLite, so zero bytes inside a
    // value survive. NULL and a zero-length value both come back as an empty string. The pointer
    // is valid only until the next step, hence the copy.
    std::string text(int column) const {
        const auto* value = sqlite3_column_blob(statement_, column);
        const int length = sqlite3_column_bytes(statement_, column);
        return value
                   ? std::string(static_cast<const char*>(value), static_cast<std::size_t>(length))
                   : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    sqlite3* database_;
    const std::filesystem::path& file_;
    sqlite3_stmt* statement_ = nullptr;
};

void execute(sqlite3* database, const std::filesystem::path& file, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(database, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is copied before it is freed, because fail throws and nothing after it would
        // run.
        std::string reason = message ? message : sqlite3_errmsg(database);
        sqlite3_free(message);
        fail(file, reason);
    }
}

// Run at each writable open, so every statement must be harmless when repeated. IF NOT EXISTS
// leaves an existing table as it is: a column added here would not reach databases that already
// have the table. The check on `id` together with the primary key limits ledger_key to one row.
const char* const schema = R"(
CREATE TABLE IF NOT EXISTS ledger_key (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    secret BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS copies (
    copy_id TEXT PRIMARY KEY,
    complete INTEGER NOT NULL DEFAULT 0,
    created TEXT NOT NULL,
    recipient TEXT NOT NULL,
    source_path TEXT NOT NULL,
    source_size INTEGER NOT NULL,
    source_sha256 TEXT NOT NULL,
    copy_path TEXT NOT NULL,
    copy_size INTEGER NOT NULL,
    copy_sha256 TEXT NOT NULL,
    settings TEXT NOT NULL,
    options TEXT NOT NULL,
    kind TEXT NOT NULL,
    document_id TEXT NOT NULL DEFAULT '',
    mark TEXT NOT NULL DEFAULT '',
    fingerprint BLOB,
    open_password TEXT NOT NULL DEFAULT '',
    writer_host TEXT NOT NULL DEFAULT '',
    writer_boot TEXT NOT NULL DEFAULT '',
    writer_pid INTEGER NOT NULL DEFAULT 0,
    writer_started INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS copies_by_digest ON copies (copy_sha256);
CREATE INDEX IF NOT EXISTS copies_by_document ON copies (document_id);
CREATE INDEX IF NOT EXISTS copies_by_created ON copies (created);
)";

// Empty when the file cannot be opened or has no content.
std::string firstLine(const char* path) {
    std::ifstream stream(path);
    std::string line;
    std::getline(stream, line);
    return line;
}

// The buffer starts zeroed and its last byte is never offered to gethostname, so the name is
// terminated even if it was cut short. Empty on failure.
std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// When process `pid` started, in clock ticks since boot (field 22 of /proc/PID/stat); 0 when
// there is no such process.
std::int64_t processStart(long pid) {
    std::string stat = firstLine(("/proc/" + std::to_string(pid) + "/stat").c_str());
    // The command name (field 2) may hold spaces and parentheses: count from the last ')'.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return 0;
    // The ')' is followed by a space and then field 3, so `end + 2` is where field 3 begins. The
    // loop moves on 19 fields, from 3 to 22. For "71 (a b) S 1 ..." it starts at the "S", not at
    // the "b)" that counting spaces from the front would reach.
    std::size_t position = end + 2;
    for (int field = 3; field < 22 && position != std::string::npos; ++field)
        position = stat.find(' ', position) + 1;
    if (position == std::string::npos || position == 0)
        return 0;
    return std::strtoll(stat.c_str() + position, nullptr, 10);
}

// This process, as pending records name their writer.
struct Writer {
    std::string host = hostName();
    std::string boot = firstLine("/proc/sys/kernel/random/boot_id");
    std::int64_t pid = ::getpid();
    std::int64_t started = processStart(::getpid());
};

// Gathered on first use and then kept for the life of the process.
const Writer& thisWriter() {
    static const Writer writer;
    return writer;
}

// Fixed width with the largest unit first, so sorting these strings as text sorts them by time;
// the queries below order by them.
std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// `digest` must be lower-case hexadecimal, as hexText writes it. A file that is missing or cannot
// be read counts as not holding the digest.
bool fileHolds(const std::string& path, const std::string& digest) {
    try {
        return hexText(sha256OfFile(path)) == digest;
    } catch (...) {
        return false;
    }
}

// The order is fixed by readRecord, which reads these columns by position: a column added in the
// middle shifts the indexes of all later ones there.
const char* const recordColumns =
    "copy_id, complete, created, recipient, source_path, source_size, source_sha256, copy_path, "
    "copy_size, copy_sha256, settings, options, kind, document_id, mark, fingerprint, "
    "open_password";

CopyRecord readRecord(const Statement& row) {
    CopyRecord record;
    record.copyId = row.text(0);
    record.complete = row.integer(1) != 0;
    record.created = row.text(2);
    record.recipient = row.text(3);
    record.sourcePath = row.text(4);
    record.sourceSize = row.integer(5);
    record.sourceSha256 = row.text(6);
    record.copyPath = row.text(7);
    record.copySize = row.integer(8);
    record.copySha256 = row.text(9);
    record.settingsJson = row.text(10);
    record.optionsJson = row.text(11);
    record.kind = row.text(12);
    record.documentId = row.text(13);
    record.markJson = row.text(14);
    record.fingerprint = row.text(15);
    record.openPassword = row.text(16);
    return record;
}

} // namespace

// A relative XDG_DATA_HOME is ignored in favour of HOME. With neither usable, the path starts at
// the root: /.local/share.
std::filesystem::path CopyLedger::defaultLocation() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home ? home : "/") / ".local" / "share";
    }
    return base / "quillary" / "copies.sqlite";
}

CopyLedger::CopyLedger(const std::filesystem::path& file) : file_(file) {
    // A new database is readable by its owner only; SQLite gives its WAL and shared-memory
    // files the database file's permissions.
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) {
        const std::filesystem::path folder = file_.parent_path();
        // Only a folder created here is narrowed to its owner; one that already exists keeps its
        // permissions.
        if (!folder.empty() && !std::filesystem::exists(folder, error)) {
            std::filesystem::create_directories(folder, error);
            if (error)
                fail(file_, error.message());
            ::chmod(folder.c_str(), 0700);
        }
        // The file is created empty with its final mode, and SQLite takes an empty file as a new
        // database. O_EXCL means that a file another process has just made is reported, not
        // opened.
        const int descriptor = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0)
            ::close(descriptor);
        else if (errno != EEXIST) // another process created it meanwhile
            fail(file_, std::strerror(errno));
    }
    // There is no create flag, since the file exists by now. SQLite falls back to read-only access
    // when the file may not be written, which is how a write-protected database still opens.
    if (sqlite3_open_v2(file_.c_str(), &database_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // A handle usually exists even after a failed open; it holds the reason and must still be
        // closed. The message is copied before closing because it belongs to the handle.
        std::string reason = database_ ? sqlite3_errmsg(database_) : "out of memory";
        sqlite3_close(database_);
        database_ = nullptr;
        fail(file_, reason);
    }
    // A constructor that throws gets no destructor call, so the connection is closed in the
    // handler below. The inner blocks end each statement early: sqlite3_close refuses a connection
    // that still has unfinalized ones.
    try {
        sqlite3_busy_timeout(database_, busyTimeoutMilliseconds);
        sqlite3_extended_result_codes(database_, 1);
        // The first statement reads the header: a file that is not a database fails here.
        {
            Statement mode(database_, file_, "PRAGMA journal_mode=WAL");
            mode.step();
        }
        // A copy whose record was added is about to be renamed into place: the record must
        // outlive a crash of the machine, not only of the process.
        execute(database_, file_, "PRAGMA synchronous=FULL");
        const bool readOnly = sqlite3_db_readonly(database_, "main") == 1;
        if (!readOnly) {
            // Takes the write lock at the start, so two processes opening a new database together
            // go one after the other, and the second finds the tables and key of the first.
            execute(database_, file_, "BEGIN IMMEDIATE");
            try {
                execute(database_, file_, schema);
                {
                    // The random bytes are drawn at each writable open but stored only if row 1 is
                    // absent. An existing key is never replaced; doing so would change every
                    // result of markKey.
                    Statement add(database_, file_,
                                  "INSERT OR IGNORE INTO ledger_key (id, secret) VALUES (1, ?)");
                    add.bindBlob(1, randomBytes(32)).step();
                }
                execute(database_, file_, "COMMIT");
            } catch (...) {
                // Called directly and not through execute, so that a failing rollback cannot take
                // the place of the error being rethrown.
                sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
        {
            // Read back even after the insert, as the stored key may be an older one than the
            // bytes just drawn.
            Statement key(database_, file_, "SELECT secret FROM ledger_key WHERE id = 1");
            if (!key.step())
                fail(file_, "no key");
            secret_ = key.text(0);
        }
        // Keys made above have 32 bytes; one shorter than 16 is refused like a missing one.
        if (secret_.size() < 16)
            fail(file_, "no key");
        // Settling updates and deletes rows, which a read-only database does not allow.
        if (!readOnly)
            settleEndedWriters();
    } catch (...) {
        sqlite3_close(database_);
        database_ = nullptr;
        throw;
    }
}

CopyLedger::~CopyLedger() {
    sqlite3_close(database_);
}

// 8 random bytes give 16 digits. Uniqueness is enforced by the primary key when the record is
// added.
std::string CopyLedger::newCopyId() {
    return hexText(randomBytes(8));
}

// The zero byte keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would give
// the same key. The result is raw bytes, not hexadecimal. No lock is needed, as the secret does
// not change after construction.
std::string CopyLedger::markKey(std::string_view copyId, std::string_view purpose) const {
    const Digest key = hmacSha256(secret_, std::string(purpose) + '\0' + std::string(copyId));
    return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

// Runs from the constructor, before another thread can have the object, and so takes no lock. Only
// rows of this host are read, because processes elsewhere cannot be looked up in /proc.
void CopyLedger::settleEndedWriters() {
    const Writer& self = thisWriter();
    struct Pending {
        std::string copyId, path, digest;
        std::string boot;
        std::int64_t pid, started;
    };
    // The rows are collected first so that the query is finished before files are hashed, which
    // can take long, and before the same table is changed.
    std::vector<Pending> pending;
    {
        Statement rows(database_, file_,
                       "SELECT copy_id, copy_path, copy_sha256, writer_boot, writer_pid, "
                       "writer_started FROM copies WHERE complete = 0 AND writer_host = ?");
        rows.bind(1, self.host);
        while (rows.step())
            pending.push_back({rows.text(0), rows.text(1), rows.text(2), rows.text(3),
                               rows.integer(4), rows.integer(5)});
    }
    for (const Pending& record : pending) {
        // All three must agree. The same id with another start time is a reused id, and after a
        // restart neither number means anything. Records of this very process pass the test and
        // are left alone.
        const bool running = record.boot == self.boot && record.pid > 0 &&
                             processStart(static_cast<long>(record.pid)) == record.started;
        if (running)
            continue;
        // The file is looked at outside any transaction; the change is made only if the
        // record is still pending (another process may have settled it meanwhile).
        if (fileHolds(record.path, record.digest)) {
            Statement done(database_, file_,
                           "UPDATE copies SET complete = 1 WHERE copy_id = ? AND complete = 0");
            done.bind(1, record.copyId).step();
        } else {
            Statement gone(database_, file_,
                           "DELETE FROM copies WHERE copy_id = ? AND complete = 0");
            gone.bind(1, record.copyId).step();
        }
    }
}

// An id already present breaks the primary key and throws, leaving the existing row untouched.
void CopyLedger::addPending(CopyRecord record) {
    std::lock_guard lock(mutex_);
    const Writer& self = thisWriter();
    // `complete` is the literal 0 and takes no parameter, so from `created` on a column's
    // parameter number is one less than its place in the list: `created` is third but bound as 2.
    // open_password comes last, as 20.
    Statement add(database_, file_,
                  "INSERT INTO copies (copy_id, complete, created, recipient, source_path, "
                  "source_size, source_sha256, copy_path, copy_size, copy_sha256, settings, "
                  "options, kind, document_id, mark, fingerprint, writer_host, writer_boot, "
                  "writer_pid, writer_started, open_password) VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, "
                  "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    add.bind(1, record.copyId)
        .bind(2, utcNow())
        .bind(3, record.recipient)
        .bind(4, record.sourcePath)
        .bind(5, record.sourceSize)
        .bind(6, record.sourceSha256)
        .bind(7, record.copyPath)
        .bind(8, record.copySize)
        .bind(9, record.copySha256)
        .bind(10, record.settingsJson)
        .bind(11, record.optionsJson)
        .bind(12, record.kind)
        .bind(13, record.documentId)
        .bind(14, record.markJson)
        .bindBlob(15, record.fingerprint)
        .bind(16, self.host)
        .bind(17, self.boot)
        .bind(18, self.pid)
        .bind(19, self.started)
        .bind(20, record.openPassword)
        .step();
}

// An unknown id changes nothing and raises no error.
void CopyLedger::complete(const std::string& copyId) {
    std::lock_guard lock(mutex_);
    Statement done(database_, file_, "UPDATE copies SET complete = 1 WHERE copy_id = ?");
    done.bind(1, copyId).step();
}

void CopyLedger::discard(const std::string& copyId) {
    std::lock_guard lock(mutex_);
    // The condition on `complete` keeps a finished copy's record even if its id is passed here.
    Statement gone(database_, file_, "DELETE FROM copies WHERE copy_id = ? AND complete = 0");
    gone.bind(1, copyId).step();
}

std::vector<CopyRecord> CopyLedger::copiesSent(std::string_view search) const {
    std::lock_guard lock(mutex_);
    // ?1 is bound once and used in every condition. With "ANN", a recipient "Joanna" matches,
    // since both sides are lowered and instr finds the text anywhere. instr also takes % and _
    // literally, unlike LIKE. Copies made within the same second are ordered by rowid, the later
    // insert first.
    const std::string sql =
        std::string("SELECT ") + recordColumns +
        " FROM copies WHERE complete = 1 AND (?1 = '' OR instr(lower(recipient), "
        "lower(?1)) > 0 OR instr(lower(copy_path), lower(?1)) > 0 OR "
        "instr(lower(source_path), lower(?1)) > 0) ORDER BY created DESC, rowid DESC";
    Statement rows(database_, file_, sql.c_str());
    rows.bind(1, search);
    std::vector<CopyRecord> records;
    while (rows.step())
        records.push_back(readRecord(rows));
    return records;
}

// Unlike copiesSent, this has no condition on `complete`; callers tell pending records by that
// field.
std::vector<CopyRecord> CopyLedger::candidates() const {
    std::lock_guard lock(mutex_);
    const std::string sql =
        std::string("SELECT ") + recordColumns + " FROM copies ORDER BY created DESC, rowid DESC";
    Statement rows(database_, file_, sql.c_str());
    std::vector<CopyRecord> records;
    while (rows.step())
        records.push_back(readRecord(rows));
    return records;
}

} // namespace quillary

// The record of copies sent: its key, its records' life (pending, complete, settled after a
// writer died), and what an export does when the record cannot be written.

#include "core/engine/WatermarkEngine.h"
#include "core/ledger/CopyLedger.h"
#include "core/ledger/Digest.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillary {
namespace {

using test::TemporaryDirectory;

// Builds a record without touching the disk: nothing is written at `copy`. Size and SHA-256 come
// from `bytes`, so a test decides whether the file matches its record by what it later writes
// there.
CopyRecord recordFor(const std::string& recipient, const std::filesystem::path& copy,
                     const std::string& bytes) {
    CopyRecord record;
    record.copyId = CopyLedger::newCopyId();
    record.recipient = recipient;
    record.sourcePath = "/sources/contract.pdf";
    record.copyPath = copy.string();
    record.copySize = static_cast<std::int64_t>(bytes.size());
    record.copySha256 = hexText(sha256(bytes));
    record.settingsJson = "{}";
    record.optionsJson = "{}";
    record.kind = "pdf";
    return record;
}

// Changes the database through a connection of its own, behind CopyLedger's back, to set up states
// its methods do not offer. A failed ASSERT returns from this function only, so the calling test
// goes on.
void runSql(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &database), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    // The message stays null when the statement succeeds, and sqlite3_free accepts null. It is
    // freed only after the expectation above has printed it.
    sqlite3_free(message);
    sqlite3_close(database);
}

TEST(CopyLedger, IsCreatedForItsOwnerOnlyWithAKeyThatLastsAndDiffersPerDatabase) {
    TemporaryDirectory folder;
    // The test does not create the "new" folder, so the ledger has to.
    const std::filesystem::path file = folder / "new" / "copies.sqlite";
    std::string firstKey;
    {
        // The block closes this ledger before the file is opened again below, so an equal key
        // there must come from the file and not from memory.
        CopyLedger ledger(file);
        firstKey = ledger.markKey("0123456789abcdef", "picture");
        // The key depends on both arguments: first only the purpose differs, then only the last
        // digit of the copy id (f against e).
        EXPECT_NE(firstKey, ledger.markKey("0123456789abcdef", "pdf-id"));
        EXPECT_NE(firstKey, ledger.markKey("0123456789abcdee", "picture"));
    }
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits; 0600 is read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(CopyLedger(file).markKey("0123456789abcdef", "picture"), firstKey);
    EXPECT_NE(CopyLedger(folder / "other.sqlite").markKey("0123456789abcdef", "picture"), firstKey);

    // Copy ids: 64 random bits as 16 hexadecimal digits.
    const std::string id = CopyLedger::newCopyId();
    EXPECT_EQ(id.size(), 16u);
    // Upper-case digits would fail here too.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(id, CopyLedger::newCopyId());
}

TEST(CopyLedger, ListsCompleteRecordsOnlyNewestFirstAndSearches) {
    TemporaryDirectory folder;
    CopyLedger ledger(folder / "copies.sqlite");
    CopyRecord alice = recordFor("Alice Martin", folder / "a.pdf", "a");
    CopyRecord bob = recordFor("Bob", folder / "report_Bob.pdf", "b");
    CopyRecord pending = recordFor("Carol", folder / "c.pdf", "c");
    ledger.addPending(alice);
    ledger.complete(alice.copyId);
    ledger.addPending(bob);
    ledger.complete(bob.copyId);
    // Carol is added last and never completed, so she would head the newest-first list if pending
    // records were shown.
    ledger.addPending(pending);

    std::vector<CopyRecord> all = ledger.copiesSent();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].recipient, "Bob");
    EXPECT_EQ(all[1].recipient, "Alice Martin");
    EXPECT_TRUE(all[0].complete);
    EXPECT_EQ(all[0].copySha256, hexText(sha256("b")));
    // Part of a name is enough and case does not matter. The next search matches no recipient,
    // only the file name report_Bob.pdf.
    EXPECT_EQ(ledger.copiesSent("alice").size(), 1u);
    EXPECT_EQ(ledger.copiesSent("REPORT_").size(), 1u);
    EXPECT_TRUE(ledger.copiesSent("nobody").empty());
    // Tracing also considers the pending one: its copy may exist.
    EXPECT_EQ(ledger.candidates().size(), 3u);

    ledger.discard(pending.copyId);
    ledger.discard(alice.copyId); // complete records are never discarded
    // Three candidates less Carol leave two; Alice's record is still there after the attempt to
    // discard it.
    EXPECT_EQ(ledger.candidates().size(), 2u);
    EXPECT_THROW(ledger.addPending(bob), LedgerError) << "a copy id is recorded once";
}

TEST(CopyLedger, SettlesPendingRecordsOfEndedWritersByWhatIsOnDisk) {
    TemporaryDirectory folder;
    const std::filesystem::path file = folder / "copies.sqlite";
    CopyRecord written = recordFor("Alice", folder / "written.pdf", "whole copy");
    CopyRecord unwritten = recordFor("Bob", folder / "unwritten.pdf", "never renamed");
    CopyRecord replaced = recordFor("Carol", folder / "replaced.pdf", "first bytes");
    CopyRecord running = recordFor("Dan", folder / "running.pdf", "being written");
    {
        CopyLedger ledger(file);
        // None of the four is completed, so each starts out pending.
        for (const CopyRecord& record : {written, unwritten, replaced, running})
            ledger.addPending(record);
    }
    // Alice's file holds the recorded bytes. Carol's holds others of the same length, 11 bytes, so
    // the size cannot tell them apart and only the digest can. Bob's and Dan's files do not exist.
    test::writeFile(folder / "written.pdf", "whole copy");
    test::writeFile(folder / "replaced.pdf", "other bytes");
    // Three of them as a process that has ended would have left them (another boot of this
    // machine); the fourth is this running process's own.
    runSql(file, "UPDATE copies SET writer_boot = 'ended' WHERE recipient != 'Dan'");

    CopyLedger reopened(file);
    std::vector<CopyRecord> sent = reopened.copiesSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].recipient, "Alice");
    std::vector<CopyRecord> candidates = reopened.candidates();
    // Left are Alice, now complete, and Dan, whose missing file does not count against him while
    // his writer runs.
    ASSERT_EQ(candidates.size(), 2u) << "the unfinished ones are gone, the running one stays";
    // The order of the two is not assumed: whichever is Dan's must still be pending.
    EXPECT_EQ(candidates[0].recipient == "Dan" ? candidates[0].complete : candidates[1].complete,
              false);
}

// A database the export cannot write to fails each copy with the database's message, names
// the file, and leaves no copy.
struct BrokenLedger {
    // Also becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    std::string name;
    std::function<void(const std::filesystem::path&)> spoil;
    // Set where the damage rests on file permissions, which do not hold root back.
    bool needsUnprivileged = false;
};

class ExportWithBrokenLedger : public ::testing::TestWithParam<BrokenLedger> {};

TEST_P(ExportWithBrokenLedger, FailsEveryCopyAndWritesNone) {
    if (GetParam().needsUnprivileged && ::geteuid() == 0)
        GTEST_SKIP() << "root writes to read-only files";
    // The copies get a folder of their own, so the photo and the ledger do not count when it is
    // checked for being empty.
    TemporaryDirectory folder, out;
    SourceDocument photo = test::saved(test::photoLike(64, 48), folder / "photo.png");
    const std::filesystem::path ledgerFile = folder / "copies.sqlite";
    { CopyLedger created(ledgerFile); }
    // The ledger has been created and closed by now, so each case spoils a valid database that
    // nobody holds open.
    GetParam().spoil(ledgerFile);
    WatermarkSettings settings;
    settings.text = "{name}";
    BatchExportResult result = WatermarkEngine::exportBatch(
        {photo}, out.path(), settings, ImageFormat::original, {}, PDFCompressionMode::standard, {},
        {}, {}, PDFWatermarkMode::annotation, {"Alice", "Bob"}, ledgerFile);
    EXPECT_TRUE(result.files.empty());
    // One photo for two recipients makes two copies, and each reports its own failure: the first
    // does not end the batch.
    ASSERT_EQ(result.failures.size(), 2u);
    for (const std::string& failure : result.failures)
        EXPECT_NE(failure.find(ledgerFile.string()), std::string::npos) << failure;
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    ::chmod(ledgerFile.c_str(), 0600);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportWithBrokenLedger,
    ::testing::Values(
        BrokenLedger{"NotADatabase",
                     [](const std::filesystem::path& file) {
                         // SQLite may keep recent changes in these side files; with them gone,
                         // only the spoiled main file counts. Removing a file that is not there is
                         // no error.
                         std::filesystem::remove(file.string() + "-wal");
                         std::filesystem::remove(file.string() + "-shm");
                         // An SQLite file starts with a fixed signature, which a run of x lacks.
                         test::writeFile(file, std::string(8192, 'x'));
                     }},
        BrokenLedger{"Truncated",
                     [](const std::filesystem::path& file) {
                         std::filesystem::remove(file.string() + "-wal");
                         std::filesystem::remove(file.string() + "-shm");
                         const std::string bytes = test::readFile(file);
                         // SQLite's header takes 100 bytes and its smallest page 512, so 200 bytes
                         // keep the signature but cut the first page short. This gets past the
                         // check that stops the case above.
                         test::writeFile(file, bytes.substr(0, 200));
                     }},
        BrokenLedger{"ReadOnly",
                     [](const std::filesystem::path& file) { ::chmod(file.c_str(), 0400); }, true}),
    [](const auto& testCase) { return testCase.param.name; });

} // namespace
} // namespace quillary

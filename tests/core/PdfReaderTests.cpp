#include "core/pdf/PdfReader.h"
#include "core/platform/BackgroundRelease.h"
#include "tests/core/PDFTestDocuments.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace quillary::test {
namespace {

// Page trees written by hand, object 1 the catalog and object 2 the root node. The page
// count and first page must be the ones qpdf's walk of the whole tree finds, whether the
// reader takes the root's /Count or walks: a sound tree's count is taken as declared, a
// tree whose top is not plainly sound is walked.
struct PageTreeCase {
    const char* name;
    std::vector<std::string> objects;
    int pages; // 0: qpdf cannot walk the tree, and neither question can be answered
    PdfPageGeometry first;
};

TEST(PdfReader, CountsPagesAndFindsTheFirstPageOfEveryKindOfTree) {
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    auto page = [](int parent, const std::string& entries) {
        return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R " + entries + " >>";
    };
    const std::vector<PageTreeCase> cases{
        {"three levels; the first page inherits its boxes and rotation from its node",
         {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 500 500] >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /CropBox [10 20 110 220] "
          "/Rotate -90 >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 >>", page(3, ""),
          page(3, "/MediaBox [0 0 300 300]"), page(4, "")},
         3,
         {{10, 20, 100, 200}, 270}},
        {"a flat tree",
         {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
          page(2, "/MediaBox [0 0 200 100]"), page(2, "/MediaBox [0 0 300 400]")},
         2,
         {{0, 0, 200, 100}, 0}},
        {"a count beyond the objects the file holds",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 2000000000 >>",
          page(2, "/MediaBox [0 0 200 100]")},
         1,
         {{0, 0, 200, 100}, 0}},
        {"a count of 0",
         {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 0 >>",
          page(2, "/MediaBox [0 0 200 100]"), page(2, "")},
         2,
         {{0, 0, 200, 100}, 0}},
        {"a count below the number of kids",
         {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1 >>",
          page(2, "/MediaBox [0 0 200 100]"), page(2, "")},
         2,
         {{0, 0, 200, 100}, 0}},
        {"a count that is not an integer",
         {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2.0 >>",
          page(2, "/MediaBox [0 0 200 100]"), page(2, "")},
         2,
         {{0, 0, 200, 100}, 0}},
        {"a first kid that loops back to the root",
         {catalog, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
          page(2, "/MediaBox [0 0 200 100]")},
         0,
         {}},
        // qpdf's walk turns the missing object into an empty page, which counts as US Letter.
        {"a first kid that names no object",
         {catalog, "<< /Type /Pages /Kids [5 0 R 3 0 R 4 0 R] /Count 3 >>",
          page(2, "/MediaBox [0 0 200 100]"), page(2, "")},
         3,
         {{0, 0, 612, 792}, 0}},
        {"a first page held directly in the root",
         {catalog,
          "<< /Type /Pages /Kids [<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 60] >> 3 0 R] "
          "/Count 2 >>",
          page(2, "/MediaBox [0 0 200 100]")},
         2,
         {{0, 0, 50, 60}, 0}},
        {"a first page without /Type under a node without /Type",
         {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
          "<< /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
          "<< /Parent 3 0 R /MediaBox [0 0 70 80] >>", page(3, "")},
         2,
         {{0, 0, 70, 80}, 0}},
    };
    for (const PageTreeCase& tree : cases) {
        SCOPED_TRACE(tree.name);
        PdfDocument document = PdfDocument::openBytes(pdfFromObjects(tree.objects));
        ASSERT_FALSE(document.isLocked());
        if (tree.pages == 0) {
            EXPECT_THROW(document.pageCount(), WatermarkException);
            EXPECT_THROW(document.pageGeometry(0), WatermarkException);
            continue;
        }
        EXPECT_EQ(document.pageCount(), tree.pages);
        EXPECT_EQ(document.pageGeometry(0), tree.first);
        // The same answers once qpdf has walked the tree, as the stamping does.
        EXPECT_EQ(static_cast<int>(document.qpdf().getAllPages().size()), tree.pages);
        EXPECT_EQ(document.pageGeometry(0), tree.first);
        EXPECT_THROW(document.pageGeometry(tree.pages), WatermarkException);
    }
}

// A document opened from memory stops qpdf itself, at its next read of the file, once the
// token it watches asks: the objects not parsed yet (here every page but the first) cannot
// be reached without reading. The stop is a cancellation, not damage. (A document whose walk
// was stopped is not used again: qpdf keeps the pages it had listed.)
TEST(PdfReader, StopsQpdfWhileItParsesWhenTheWatchedTokenAsks) {
    const std::string pdf =
        rewritePDF(cairoPDF(std::vector<PageSize>(40, {300, 200})), [](QPDF&) {});
    std::stop_source stop;
    {
        PdfDocument document = PdfDocument::openBytes(pdf, stop.get_token());
        EXPECT_EQ(document.pageGeometry(0), (PdfPageGeometry{{0, 0, 300, 200}, 0}));
        stop.request_stop();
        EXPECT_THROW(document.pageGeometry(39), CancellationError);
    }
    {
        PdfDocument document = PdfDocument::openBytes(pdf);
        document.watch(stop.get_token());
        EXPECT_THROW(QPDFPageDocumentHelper(document.qpdf()).getAllPages(),
                     pdfstamp::ReadingStopped)
            << "qpdf's own walk passes the stop on";
        EXPECT_FALSE(document.qpdf().anyWarnings()) << "rather than taking it for damage";
    }
    EXPECT_THROW(PdfDocument::openBytes(pdf, stop.get_token()), CancellationError);
}

// What a stop leaves to free is freed on another thread, in the order given, and is freed.
TEST(BackgroundRelease, FreesEachObjectOnAnotherThreadInOrder) {
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int index = 0; index < 3; ++index) {
        releaseInBackground(std::shared_ptr<void>(new int(index), [&](void* object) {
            std::lock_guard lock(mutex);
            order.push_back(*static_cast<int*>(object));
            threads.push_back(std::this_thread::get_id());
            delete static_cast<int*>(object);
            freed.notify_one();
        }));
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(freed.wait_for(lock, std::chrono::seconds(60), [&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (std::thread::id thread : threads)
        EXPECT_NE(thread, std::this_thread::get_id());
}

} // namespace
} // namespace quillary::test

// The logo as the watermark: reading and refusing logo files, painting a logo on pictures and
// PDF pages as libvips composites it at the same geometry, and how PDFs store it.

#include "core/engine/WatermarkEngine.h"
#include "core/errors/Failure.h"
#include "core/painting/WatermarkLogo.h"
#include "core/painting/WatermarkPlacement.h"
#include "core/pdf/PageRendering.h"
#include "tests/core/ImagePipelineTestSupport.h"
#include "tests/core/PDFTestDocuments.h"
#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

namespace quillary {
namespace {

using test::TemporaryDirectory;

// 200 × 100: a filled disc, a frame of 1 unit and a hair line of 0.6 unit across.
const std::string thinLinesSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">)"
    R"(<circle cx="100" cy="50" r="38" fill="#1a8f3c"/>)"
    R"(<rect x="0.5" y="0.5" width="199" height="99" fill="none" stroke="#c01010"/>)"
    R"(<path d="M0 50 H200 M100 0 V100" stroke="#1030d0" stroke-width="0.6"/></svg>)";

// The same with lines 4 units wide (1.2 pixels at 60 pixels wide): PDF viewers widen lines
// thinner than a device pixel to one pixel, as the page renderer does, where a bitmap has
// them faint.
const std::string wideLinesSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">)"
    R"(<circle cx="100" cy="50" r="38" fill="#1a8f3c"/>)"
    R"(<rect x="2" y="2" width="196" height="96" fill="none" stroke="#c01010" stroke-width="4"/>)"
    R"(<path d="M0 50 H200 M100 0 V100" stroke="#1030d0" stroke-width="4"/></svg>)";

// 200 × 100 RGBA: colour blocks under an alpha that ramps from transparent to opaque left to
// right, with an opaque bar in the middle.
vips::VImage softAlphaLogo() {
    vips::VImage colour =
        test::withBlock(test::solid(200, 100, {200, 40, 30}), 100, 0, 100, 100, {20, 60, 210});
    // The first band of xyz holds each pixel's column, 0 to 199, which the factor spreads over the
    // alpha range 0 to 255. The cast makes it an 8-bit band like the colours it joins.
    vips::VImage ramp = (vips::VImage::xyz(200, 100)[0] * (255.0 / 199)).cast(VIPS_FORMAT_UCHAR);
    // Draws into ramp itself, so it has to come before the join below. Rows 40 to 59 become opaque
    // over the full width.
    ramp.draw_rect({255}, 0, 40, 200, 20, vips::VImage::option()->set("fill", true));
    // The copy only relabels the four bands as sRGB with alpha; the pixel values stay as they are.
    return colour.bandjoin(ramp).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

struct LogoFile {
    const char* name;
    bool vector;
    bool hasAlpha;
};

// The traits that the tests loop over. wide.svg is not listed because only the PDF painting test
// uses it, in place of thin.svg.
const LogoFile logoFiles[] = {
    {"thin.svg", true, true},
    {"soft.png", false, true},
    {"opaque.jpg", false, false},
    {"soft.webp", false, true},
};

// Writes the logo named `name` (one of logoFiles, or "wide.svg") into `folder`.
std::filesystem::path writeLogo(const TemporaryDirectory& folder, std::string_view name) {
    const std::filesystem::path path = folder / name;
    // A name without a branch of its own falls through to the last one and is saved with WebP's
    // lossless option, so a new logo file needs a new branch. The brackets after a file name are
    // libvips save options. JPEG loss does not disturb the comparisons, since referenceLogo reads
    // the same file back.
    if (name == "thin.svg")
        test::writeFile(path, thinLinesSvg);
    else if (name == "wide.svg")
        test::writeFile(path, wideLinesSvg);
    else if (name == "soft.png")
        softAlphaLogo().write_to_file(path.c_str());
    else if (name == "opaque.jpg")
        test::photoLike(200, 100).write_to_file((path.string() + "[Q=95]").c_str());
    else
        softAlphaLogo().write_to_file((path.string() + "[lossless]").c_str());
    return path;
}

// Returns the error with which a logo is refused. An exception of another type is not caught here
// and fails the test. If the file is read after all, the failure is recorded and the returned
// value merely completes the function; no case in the table below expects it.
WatermarkError refusal(const std::filesystem::path& path) {
    try {
        readWatermarkLogo(path);
    } catch (const WatermarkException& error) {
        return error.error();
    }
    ADD_FAILURE() << path << " was read";
    return WatermarkError::invalidSettings;
}

TEST(WatermarkLogo, ReadsEachFormatAtItsOwnSize) {
    TemporaryDirectory folder;
    for (const LogoFile& file : logoFiles) {
        SCOPED_TRACE(file.name);
        const auto logo = readWatermarkLogo(writeLogo(folder, file.name));
        EXPECT_EQ(logo->width(), 200);
        EXPECT_EQ(logo->height(), 100);
        EXPECT_EQ(logo->isVector(), file.vector);
        // The bitmap is made at exactly the size asked, whatever the logo's own.
        for (auto [width, height] : {std::pair{37, 19}, std::pair{200, 100}, std::pair{611, 305}}) {
            // 37 × 19 and 611 × 305 are only close to the logo's 2 : 1 shape, so a bitmap that
            // kept the exact proportions would miss the size asked.
            CairoSurface bitmap = logo->bitmap(width, height);
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(cairo_image_surface_get_width(bitmap.get()), width);
            EXPECT_EQ(cairo_image_surface_get_height(bitmap.get()), height);
        }
    }
}

TEST(WatermarkLogo, AnSvgWithoutWidthAndHeightTakesItsViewBox) {
    TemporaryDirectory folder;
    test::writeFile(folder / "box.svg",
                    R"(<svg xmlns="http://www.w3.org/2000/svg" )"
                    R"(viewBox="0 0 30 90"><rect width="30" height="90"/></svg>)");
    const auto logo = readWatermarkLogo(folder / "box.svg");
    // The view box is taller than wide, so swapped sides would be noticed.
    EXPECT_EQ(logo->width(), 30);
    EXPECT_EQ(logo->height(), 90);
}

TEST(WatermarkLogo, RefusesWhatIsNotALogoOrIsTooLarge) {
    TemporaryDirectory folder;
    // A directory with a picture's name: the path exists, but there is no file content to read.
    std::filesystem::create_directory(folder / "folder.png");
    test::writeFile(folder / "text.png", "not a picture at all\n");
    test::writeFile(folder / "empty.svg", "");
    test::writeFile(
        folder / "sizeless.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="5" height="5"/></svg>)");
    test::writeFile(folder / "broken.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="5")");
    const std::string png = test::readFile(writeLogo(folder, "soft.png"));
    // The first half keeps the PNG signature and the header with the picture's size, so the damage
    // shows only when the pixels are decoded. A check that stopped at the header would accept this
    // file.
    test::writeFile(folder / "cut.png", png.substr(0, png.size() / 2));
    // A sound picture that libvips can write, refused for its format alone.
    test::solid(20, 20, {9, 9, 9}).write_to_file((folder / "picture.gif").c_str());
    // 8000 × 7000 = 56 megapixels, a few kilobytes as a one-colour PNG.
    test::solid(8000, 7000, {0}).write_to_file((folder / "huge.png").c_str());
    // Over 20 MB, whatever it holds.
    test::writeFile(folder / "heavy.svg",
                    thinLinesSvg + std::string(logoByteLimit, ' ') + "<!-- -->");

    // The two size errors come from different limits: huge.png is small in bytes but large in
    // pixels, while heavy.svg is a good drawing padded beyond logoByteLimit.
    const std::pair<const char*, WatermarkError> cases[] = {
        {"missing.png", WatermarkError::unreadableLogo},
        {"folder.png", WatermarkError::unreadableLogo},
        {"text.png", WatermarkError::unreadableLogo},
        {"empty.svg", WatermarkError::unreadableLogo},
        {"sizeless.svg", WatermarkError::unreadableLogo},
        {"broken.svg", WatermarkError::unreadableLogo},
        {"cut.png", WatermarkError::unreadableLogo},
        {"picture.gif", WatermarkError::unreadableLogo},
        {"huge.png", WatermarkError::logoTooLarge},
        {"heavy.svg", WatermarkError::logoTooLarge},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        // Comparing the names rather than the values makes a failed case print which error came
        // instead.
        EXPECT_EQ(caseName(refusal(folder / name)), caseName(expected));
    }
}

// ---- Painting compared with libvips ----

// The canvas: 800 × 600 pixels, or a 400 × 300 point page rendered at 2 pixels a point. The
// logo is 0.1 × the shorter side wide: 60 × 30 pixels, and every copy lands on whole pixels.
constexpr int canvasWidth = 800;
constexpr int canvasHeight = 600;
constexpr int logoWidth = 60;
// Follows from the width, because each logo painted here is 200 × 100. A logo of another shape
// would need another height, and referenceLogo would report the mismatch.
constexpr int logoHeight = 30;

// x and y are fractions of the canvas with y running upwards, so 0, 1 is the top left corner.
struct Arrangement {
    const char* name;
    WatermarkLayout layout;
    double x;
    double y;
};

const Arrangement arrangements[] = {
    {"centred", WatermarkLayout::single, 0.5, 0.5},
    {"top left", WatermarkLayout::single, 0, 1},
    {"tiled", WatermarkLayout::tiled, 0.5, 0.5},
};

WatermarkSettings logoSettings(std::shared_ptr<const WatermarkLogo> logo,
                               const Arrangement& arrangement) {
    WatermarkSettings settings;
    settings.logo = std::move(logo);
    settings.layout = arrangement.layout;
    settings.x = arrangement.x;
    settings.y = arrangement.y;
    // Without rotation each copy is an upright rectangle, which the reference can paste at whole
    // pixels.
    settings.angle = 0;
    settings.scale = 0.1;
    // copyCorners repeats this share as 0.1 × the canvas height, which is the shorter side. The
    // two must change together, or the reference tiles would drift away from the painted ones.
    settings.spacing = 0.1;
    // The painting tests pass the same 0.6 to referenceLogo, so a change here has to be made there
    // too.
    settings.opacity = 0.6;
    return settings;
}

// The top-left corners of the copies on a canvas `scale` times the size of the settings'
// canvas (rows counted from the top).
std::vector<std::pair<int, int>> copyCorners(const Arrangement& arrangement, double scale) {
    // `scale` is the number of pixels per canvas unit: 1 for a picture, 2 for the PDF page. At 2
    // the placement is worked out on 400 × 300 points with a tile of 30 × 15, just as the page has
    // it, and turned into pixels only at the end.
    const double width = canvasWidth / scale, height = canvasHeight / scale;
    const double tileWidth = logoWidth / scale, tileHeight = logoHeight / scale;
    std::vector<PlanePoint> lowerLeft;
    if (arrangement.layout == WatermarkLayout::single) {
        const SinglePlacement placement =
            placeSingle(width, height, tileWidth, tileHeight, 0, arrangement.x, arrangement.y);
        // The placement gives the centre of the copy, so half a tile is taken off each way to
        // reach its lower left corner.
        lowerLeft.push_back(
            {placement.centre.x - tileWidth / 2, placement.centre.y - tileHeight / 2});
    } else {
        // The grid reaches equally far to both sides of tile 0, 0, so a reach of 2 means 5 rows.
        // Copies may lie partly or wholly outside the canvas; difference() clips them.
        const TileGrid grid = makeTileGrid(width, height, tileWidth, tileHeight, 0.1 * height);
        for (std::int64_t row = -grid.rowReach; row <= grid.rowReach; ++row)
            for (std::int64_t column = -grid.columnReach; column <= grid.columnReach; ++column) {
                // Origins are measured from the middle of the canvas, hence the added half width
                // and half height.
                const PlanePoint origin = grid.origin(row, column);
                lowerLeft.push_back({origin.x + width / 2, origin.y + height / 2});
            }
    }
    // Placement has y running up from the bottom, pictures count rows down from the top. On the
    // 800 × 600 canvas a copy with its lower left corner at 370, 285 has its bottom edge at row
    // 600 − 285 = 315 and, 30 pixels higher, its top at row 285, giving the corner 370, 285.
    std::vector<std::pair<int, int>> corners;
    for (const PlanePoint& point : lowerLeft)
        corners.emplace_back(static_cast<int>(std::lround(point.x * scale)),
                             static_cast<int>(std::lround((height - point.y) * scale)) -
                                 logoHeight);
    return corners;
}

// The logo as libvips makes it at 60 × 30 pixels: an SVG rendered at that size, a bitmap
// resampled with Lanczos (premultiplied); 8-bit sRGB with alpha, the alpha times `opacity`.
vips::VImage referenceLogo(const std::filesystem::path& file, double opacity) {
    vips::VImage logo;
    if (file.extension() == ".svg") {
        // The factor is 60 / 200 = 0.3 and applies while the drawing is rendered, so the lines are
        // drawn at the final size and not shrunk from a larger bitmap.
        logo = vips::VImage::svgload(file.c_str(),
                                     vips::VImage::option()->set("scale", logoWidth / 200.0));
    } else {
        vips::VImage source = vips::VImage::new_from_file(file.c_str());
        // A JPEG has no alpha. An opaque fourth band gives each logo the same layout, which the
        // access to bands[3] below relies on.
        if (!source.has_alpha())
            source = source.bandjoin_const({255});
        // Resampling mixes neighbouring pixels. With premultiplied colours a transparent pixel
        // adds no colour to the mix, so edges keep their hue; afterwards the colours are divided
        // by alpha again, as composite2 expects straight alpha by default.
        logo = source.premultiply()
                   .resize(logoWidth / 200.0,
                           vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3))
                   .unpremultiply();
    }
    EXPECT_EQ(logo.width(), logoWidth);
    EXPECT_EQ(logo.height(), logoHeight);
    std::vector<vips::VImage> bands = logo.bandsplit();
    // An opaque pixel goes from 255 to 153 at opacity 0.6. The product is a floating-point band,
    // which is why the joined picture is cast back to 8 bits.
    bands[3] = bands[3] * opacity;
    return vips::VImage::bandjoin(bands)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

vips::VImage composited(vips::VImage base, const vips::VImage& logo,
                        const std::vector<std::pair<int, int>>& corners) {
    base = base.bandjoin_const({255});
    // Copies are pasted one after another, each onto the result so far, so where two overlapped
    // the later one would lie on top.
    for (auto [left, top] : corners)
        base = base.composite2(logo, VIPS_BLEND_MODE_OVER,
                               vips::VImage::option()->set("x", left)->set("y", top));
    // An opaque base stays opaque under the "over" blend, so dropping its alpha loses nothing and
    // leaves the three bands that difference() expects.
    return base.extract_band(0, vips::VImage::option()->set("n", 3)).cast(VIPS_FORMAT_UCHAR);
}

// How far two pictures of the same size are apart, over the rectangles the copies cover.
struct Difference {
    double mean = 0;     ///< mean absolute difference per sample, in levels
    double farShare = 0; ///< share of samples more than 48 levels apart
};

// Compares only the pixels under the copies. Averaged over the whole canvas, an error in one 60 ×
// 30 copy would be thinned out by the 480,000 pixels around it.
Difference difference(const vips::VImage& made, const vips::VImage& reference,
                      const std::vector<std::pair<int, int>>& corners) {
    EXPECT_EQ(made.width(), reference.width());
    EXPECT_EQ(made.height(), reference.height());
    EXPECT_EQ(made.bands(), 3);
    const int width = made.width(), height = made.height();
    std::size_t size = 0;
    // write_to_memory hands over a buffer allocated by GLib, so it has to be released with g_free
    // and not with delete.
    std::unique_ptr<void, decltype(&g_free)> madeBytes(made.write_to_memory(&size), &g_free);
    std::unique_ptr<void, decltype(&g_free)> referenceBytes(reference.write_to_memory(&size),
                                                            &g_free);
    const auto* a = static_cast<const unsigned char*>(madeBytes.get());
    const auto* b = static_cast<const unsigned char*>(referenceBytes.get());
    // One flag per pixel, so pixels under two overlapping copies count once. The loops clip each
    // copy to the canvas: one whose left edge is at −20 covers columns 0 to 39.
    std::vector<bool> covered(static_cast<std::size_t>(width) * height);
    for (auto [left, top] : corners)
        for (int y = std::max(top, 0); y < std::min(top + logoHeight, height); ++y)
            for (int x = std::max(left, 0); x < std::min(left + logoWidth, width); ++x)
                covered[static_cast<std::size_t>(y) * width + x] = true;
    double total = 0, far = 0, samples = 0;
    for (std::size_t pixel = 0; pixel < covered.size(); ++pixel) {
        if (!covered[pixel])
            continue;
        // The three bands of a pixel lie side by side: pixel 10 has its samples at 30, 31 and 32.
        for (std::size_t band = pixel * 3; band < pixel * 3 + 3; ++band) {
            const int gap = std::abs(int(a[band]) - int(b[band]));
            total += gap;
            far += gap > 48;
            ++samples;
        }
    }
    // At least one copy has to touch the canvas. With no covered pixel both quotients are 0 / 0,
    // which is not a number, and the callers' EXPECT_LT checks then fail.
    return {total / samples, far / samples};
}

// An exported picture may carry an alpha band, while difference() steps through exactly three
// samples a pixel.
vips::VImage rgbOf(const vips::VImage& picture) {
    return picture.extract_band(0, vips::VImage::option()->set("n", 3));
}

TEST(WatermarkLogo, PaintsAPictureAsLibvipsCompositesIt) {
    TemporaryDirectory folder;
    const SourceDocument source =
        test::saved(test::photoLike(canvasWidth, canvasHeight), folder / "photo.png");
    // The reference starts from the very file that the engine reads, so differences can come only
    // from the logo and from writing the result.
    const vips::VImage photo = vips::VImage::new_from_file(source.url.c_str());
    for (const LogoFile& file : logoFiles) {
        const std::filesystem::path logoPath = writeLogo(folder, file.name);
        const auto logo = readWatermarkLogo(logoPath);
        for (const Arrangement& arrangement : arrangements) {
            SCOPED_TRACE(std::string(file.name) + ", " + arrangement.name);
            const std::filesystem::path output = folder / "out.png";
            WatermarkEngine::exportFile(source, output, logoSettings(logo, arrangement),
                                        ImageFormat::png, {}, PDFCompressionMode::standard, {});
            const auto corners = copyCorners(arrangement, 1);
            const vips::VImage reference = composited(photo, referenceLogo(logoPath, 0.6), corners);
            const Difference gap =
                difference(rgbOf(vips::VImage::new_from_file(output.c_str())), reference, corners);
            // The mean allows for rounding and a slightly different resampling. The share catches
            // misplaced edges: a single copy has 60 × 30 × 3 = 5400 samples, so fewer than 27 of
            // them may be more than 48 levels off.
            EXPECT_LT(gap.mean, 2.0);
            EXPECT_LT(gap.farShare, 0.005);
        }
    }
}

// A page rendered by poppler as an opaque RGB picture.
vips::VImage renderedPage(const std::filesystem::path& pdf, long page) {
    CairoSurface surface = renderPdfPage(pdf, page, canvasWidth);
    const int width = cairo_image_surface_get_width(surface.get());
    const int height = cairo_image_surface_get_height(surface.get());
    // Cairo may pad its rows, so each row's start is found with the stride and not with width × 4.
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    std::vector<unsigned char> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Cairo keeps a pixel as one 32-bit word in the machine's byte order, with red in bits
            // 16 to 23, green below it and blue lowest. Reading the whole word and shifting works
            // on either byte order; the top byte is left out.
            const std::uint32_t pixel =
                *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
            rgb.insert(rgb.end(),
                       {static_cast<unsigned char>(pixel >> 16),
                        static_cast<unsigned char>(pixel >> 8), static_cast<unsigned char>(pixel)});
        }
    // The copying variant is needed because rgb is destroyed on return, while the picture lives
    // on.
    return vips::VImage(vips_image_new_from_memory_copy(rgb.data(), rgb.size(), width, height, 3,
                                                        VIPS_FORMAT_UCHAR));
}

TEST(WatermarkLogo, PaintsAPdfPageAsLibvipsCompositesIt) {
    TemporaryDirectory folder;
    test::writeFile(folder / "page.pdf", test::cairoPDF({{400, 300}}));
    const SourceDocument source = WatermarkEngine::inspect(folder / "page.pdf");
    // The bare page goes through the same renderer as the exported one, so the page's own content
    // is drawn alike on both sides and only the logo is compared.
    const vips::VImage page = renderedPage(source.url, 0);
    for (const char* name : {"wide.svg", "soft.png", "opaque.jpg", "soft.webp"}) {
        const std::filesystem::path logoPath = writeLogo(folder, name);
        const auto logo = readWatermarkLogo(logoPath);
        for (const Arrangement& arrangement : arrangements) {
            // Each mode is held to the same reference: how the watermark is stored must not change
            // how the page looks.
            for (PDFWatermarkMode mode : allPDFWatermarkModes) {
                SCOPED_TRACE(std::string(name) + ", " + arrangement.name + ", " +
                             std::string(identifier(mode)));
                const std::filesystem::path output = folder / "out.pdf";
                WatermarkEngine::exportFile(source, output, logoSettings(logo, arrangement),
                                            ImageFormat::original, {}, PDFCompressionMode::standard,
                                            {}, {}, mode);
                const auto corners = copyCorners(arrangement, 2);
                const vips::VImage reference =
                    composited(page, referenceLogo(logoPath, 0.6), corners);
                const Difference gap = difference(renderedPage(output, 0), reference, corners);
                // The limits are wider than for pictures, since here the stored logo is turned
                // into pixels by the page renderer. For a single copy, fewer than 54 of the 5400
                // samples may be far off.
                EXPECT_LT(gap.mean, 3.0);
                EXPECT_LT(gap.farShare, 0.01);
            }
        }
    }
}

// ---- How PDFs store the logo ----

struct ImageCount {
    int images = 0;    ///< image objects that are not soft masks
    int softMasks = 0; ///< image objects used as another's soft mask
};

// Walks the objects of the file and not the drawing commands of its pages, so an image used by
// many copies on many pages counts once, and one stored anew for each copy would raise the count.
ImageCount imagesIn(const std::string& pdf) {
    test::ParsedPDF parsed(pdf);
    ImageCount count;
    for (QPDFObjectHandle object : parsed.pdf().getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dictionary = object.getDict();
        if (!dictionary.getKey("/Subtype").isNameAndEquals("/Image"))
            continue;
        ++count.images;
        if (dictionary.hasKey("/SMask"))
            ++count.softMasks;
    }
    // A soft mask is an image object too, so the loop counted it among the images. For soft.png it
    // meets two, one of them with an /SMask: 2 − 1 leaves one image and one mask. This holds as
    // long as no two images share a mask.
    count.images -= count.softMasks;
    return count;
}

TEST(WatermarkLogo, APdfStoresABitmapLogoOnceAndAnSvgAsPaths) {
    TemporaryDirectory folder;
    // Two page shapes, so that two stamp pages are drawn.
    test::writeFile(folder / "pages.pdf",
                    test::cairoPDF({{595, 842}, {842, 595}, {595, 842}, {300, 300}}));
    const SourceDocument source = WatermarkEngine::inspect(folder / "pages.pdf");
    struct Expected {
        const char* file;
        ImageCount count;
    };
    // The source pages must hold no images of their own, or the SVG's zeros could not be met. A
    // JPEG has no transparency to store, so it comes without a soft mask.
    const Expected expectations[] = {
        {"thin.svg", {0, 0}}, {"soft.png", {1, 1}}, {"opaque.jpg", {1, 0}}, {"soft.webp", {1, 1}}};
    for (const Expected& expected : expectations) {
        const auto logo = readWatermarkLogo(writeLogo(folder, expected.file));
        // The tiled arrangement matters most here: the logo is painted many times, yet the
        // expected counts stay those of a single copy.
        for (const Arrangement& arrangement : arrangements) {
            for (PDFWatermarkMode mode : allPDFWatermarkModes) {
                SCOPED_TRACE(std::string(expected.file) + ", " + arrangement.name + ", " +
                             std::string(identifier(mode)));
                const std::filesystem::path output = folder / "out.pdf";
                WatermarkEngine::exportFile(source, output, logoSettings(logo, arrangement),
                                            ImageFormat::original, {}, PDFCompressionMode::standard,
                                            {}, {}, mode);
                const ImageCount count = imagesIn(test::readFile(output));
                EXPECT_EQ(count.images, expected.count.images);
                EXPECT_EQ(count.softMasks, expected.count.softMasks);
            }
        }
    }
}

TEST(WatermarkLogo, SettingsWithALogoNeedNoTextAndDifferByTheirLogo) {
    TemporaryDirectory folder;
    WatermarkSettings settings;
    // Spaces and line breaks alone do not count as text, so these settings become valid only
    // through the logo.
    settings.text = "  \n";
    EXPECT_FALSE(settings.isValid());
    settings.logo = readWatermarkLogo(writeLogo(folder, "soft.png"));
    EXPECT_TRUE(settings.isValid());

    WatermarkSettings other = settings;
    EXPECT_EQ(other, settings);
    // The same file read a second time gives another logo object, and the settings then differ
    // although the pictures look alike. The copy above shared the first object and was equal.
    other.logo = readWatermarkLogo(folder / "soft.png");
    EXPECT_NE(other, settings);
    // The JSON form keeps the text only.
    EXPECT_EQ(WatermarkSettings::fromJson(*settings.toJson())->logo, nullptr);
}

} // namespace
} // namespace quillary

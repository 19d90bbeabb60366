/*
 * Looks up an error's texts in one constant table, with the enum value as row index. The name is
 * returned as stored, while the description passes the stored message as a key to the current
 * language.
 */
#include "core/errors/WatermarkError.h"

#include "core/language/AppLanguage.h"

namespace quillary {
namespace {

struct ErrorText {
    std::string_view name;
    std::string_view message;
};

// Rows must keep the enum's declaration order: lockedPDF has value 2 and so reads the third row. A
// surplus row does not compile, but a missing one leaves empty texts at the end. Rewording a
// message also changes its translation key.
constexpr std::array<ErrorText, allWatermarkErrors.size()> errorTexts{{
    {"invalidSettings", "请填写水印文字，并检查水印参数。"},
    {"unreadable", "无法读取这个文件。请选择有效的图片或 PDF。"},
    {"lockedPDF", "这个 PDF 已加密，请先在“预览”中解锁并另存，再添加水印。"},
    {"restrictedPDF", "这个 PDF 不允许添加批注，请先解除编辑限制。"},
    {"signedPDF", "这个 PDF 含有数字签名。请使用未签名的副本，以免影响签名有效性。"},
    {"animatedImage", "暂不支持动图或多帧图片，请先导出为单张 PNG 或 JPEG。"},
    {"invalidPage", "无法读取所选 PDF 页面。"},
    {"renderFailed", "未能生成文件，请检查图片尺寸或选择其他保存位置。"},
    {"originalFile", "请选择新的文件名或保存位置，避免覆盖原文件。"},
    {"invalidImageOptions", "图片尺寸需为 1～30000 像素，总像素不超过一亿；目标体积需为 1 B～100 "
                            "MB，原体积比例需为 1%～100%。"},
    {"unsupportedOutput", "系统无法按原格式导出这个文件，请选择 PNG、JPEG 等格式。"},
    {"targetTooSmall", "这个格式无法压缩到指定体积，请提高目标大小或选择 JPEG。"},
    {"pdfOptimizerMissing", "PDF 无损优化组件缺失，请使用完整应用或重新构建。"},
    {"pdfOptimizationFailed", "这个 PDF 未能通过无损优化检查，未写入导出文件。请改用常规保存。"},
    {"unreadableLogo", "无法读取这个标志文件。请选择 SVG、PNG、JPEG 或 WebP 图片。"},
    {"logoTooLarge", "这个标志文件太大。标志图片不能超过 5000 万像素或 20 MB。"},
    {"unusablePassword", "缺少打开密码，或密码无法使用：密码须为 1～127 字节，且不含控制字符。"},
}};

const ErrorText& textOf(WatermarkError error) {
    // `error` must be a declared case, as the index is not range-checked.
    return errorTexts[static_cast<size_t>(error)];
}

} // namespace

std::string_view messageKey(WatermarkError error) {
    return textOf(error).message;
}

std::string_view caseName(WatermarkError error) {
    return textOf(error).name;
}

std::string errorDescription(WatermarkError error) {
    return AppLanguage::current().text(messageKey(error));
}

} // namespace quillary

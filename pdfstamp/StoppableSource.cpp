#include "pdfstamp/StoppableSource.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <string>

namespace quillary::pdfstamp {
namespace {

class StoppableSource final : public BufferInputSource {
public:
    StoppableSource(const char* description, std::unique_ptr<Buffer> bytes,
                    const std::stop_token* stop)
        : BufferInputSource(description, bytes.get(), false), bytes_(std::move(bytes)),
          stop_(stop) {}

    size_t read(char* buffer, size_t length) override {
        if (stop_->stop_requested())
            throw ReadingStopped();
        return BufferInputSource::read(buffer, length);
    }

private:
    // Points at the caller's bytes without owning them; outlives the base, which reads it.
    std::unique_ptr<Buffer> bytes_;
    const std::stop_token* stop_;
};

} // namespace

std::shared_ptr<InputSource> makeStoppableSource(const char* description, const char* data,
                                                 std::size_t length, const std::stop_token* stop) {
    // Buffer takes a pointer to modifiable memory, but qpdf only reads an input's buffer.
    auto bytes =
        std::make_unique<Buffer>(reinterpret_cast<unsigned char*>(const_cast<char*>(data)), length);
    return std::make_shared<StoppableSource>(description, std::move(bytes), stop);
}

} // namespace quillary::pdfstamp

/*
 * Computes SHA-256 digests and HMACs with OpenSSL, writes bytes as hexadecimal and draws random
 * bytes from the kernel. Text in memory and files go through the same small context wrapper, files
 * in blocks so that their size does not matter for memory. Failed system calls raise a system
 * error, except in fileHoldsDigest, which answers false.
 */
#include "core/ledger/Digest.h"

#include "core/errors/Failure.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace quillary {
namespace {

// Ready for data once constructed. Call add any number of times, then finish once: OpenSSL accepts
// no more data after finalizing unless the context is set up again.
struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    DigestContext() {
        if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    ~DigestContext() { EVP_MD_CTX_free(context); }
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;

    void add(const void* data, std::size_t length) { EVP_DigestUpdate(context, data, length); }
    Digest finish() {
        Digest digest{};
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest.data(), &length);
        return digest;
    }
};

} // namespace

Digest sha256(std::string_view bytes) {
    DigestContext context;
    context.add(bytes.data(), bytes.size());
    return context.finish();
}

Digest sha256OfFile(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throwSystemError(errno, path.string());
    // Closes the descriptor on every way out, including the throws below. The number is put on the
    // heap only because unique_ptr needs a pointer to hold.
    std::unique_ptr<int, void (*)(int*)> closer(new int(descriptor), [](int* held) {
        ::close(*held);
        delete held;
    });
    DigestContext context;
    // 1 MiB, used again for each read. A read may return less, so only the `got` bytes are hashed.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal interrupted the call before any data arrived; reading again loses nothing.
            if (errno == EINTR)
                continue;
            throwSystemError(errno, path.string());
        }
        if (got == 0)
            break;
        context.add(buffer.data(), static_cast<std::size_t>(got));
    }
    return context.finish();
}

bool fileHoldsDigest(const std::filesystem::path& path, std::int64_t size,
                     std::string_view digest) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    // The size is compared first because it is cheap: a file of another length is rejected without
    // being read.
    if (error || static_cast<std::int64_t>(bytes) != size)
        return false;
    try {
        // Compared as text, so `digest` must be in lower case.
        return hexText(sha256OfFile(path)) == digest;
    } catch (...) {
        return false;
    }
}

// The result depends on both inputs as raw bytes; zero bytes in either count, since lengths are
// passed explicitly.
Digest hmacSha256(std::string_view key, std::string_view message) {
    Digest digest{};
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
             &length) == nullptr)
        throw std::bad_alloc();
    return digest;
}

std::string hexText(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // The bytes are taken as unsigned: a negative char shifted right would index before the table.
    // 0x3F gives '3' and then 'f'.
    for (unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop goes on after the part already
    // filled. A count of 0 returns an empty string without a call.
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError(errno, "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace quillary

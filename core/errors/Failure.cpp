/*
 * Sorts a thrown exception into a Failure by rethrowing it through ordered catch clauses, and
 * later turns that value into the text to show.
 */
#include "core/errors/Failure.h"

#include <new>

namespace quillary {

const char* WatermarkException::what() const noexcept {
    // A bare pointer is enough because the names are string literals: null-terminated and alive
    // for the whole program.
    return caseName(error_).data();
}

void throwSystemError(int code, const std::string& context) {
    throw std::system_error(code, std::generic_category(), context);
}

Failure Failure::capture(const std::exception_ptr& exception) {
    try {
        // `exception` must not be null. The specific types are caught before std::exception, their
        // base, which would otherwise take them.
        std::rethrow_exception(exception);
    } catch (const WatermarkException& failure) {
        return {Kind::watermark, failure.error(), {}};
    } catch (const CancellationError&) {
        return {Kind::cancellation, std::nullopt, {}};
    } catch (const std::system_error& failure) {
        return {Kind::system, std::nullopt, failure.what()};
    } catch (const std::bad_alloc&) {
        return {Kind::system, std::nullopt, std::system_category().message(ENOMEM)};
    } catch (const std::exception& failure) {
        return {Kind::system, std::nullopt, failure.what()};
    } catch (...) {
        return {Kind::system, std::nullopt, std::system_category().message(EIO)};
    }
}

std::string Failure::message() const {
    switch (kind) {
    case Kind::watermark:
        // Kind::watermark requires `error` to be set, since it is dereferenced unchecked.
        return errorDescription(*error);
    case Kind::system:
        return systemMessage;
    case Kind::cancellation:
        break;
    }
    return {};
}

} // namespace quillary

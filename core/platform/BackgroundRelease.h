#pragma once

#include <memory>

namespace quillary {

/// Drops `object` (this reference to it) on a thread of its own, so that an answer does not
/// wait for a large object's destruction: a long PDF's parsed objects take about half a
/// second to free, which a stop must not wait for. Objects given are released one after the
/// other, in order, on one thread shared by the process. At a normal exit the thread first
/// finishes what it was given (a static's destructor waits for it); a process that ends with
/// std::_Exit does not wait. When no thread can be started, the object is released here.
/// Never throws.
void releaseInBackground(std::shared_ptr<void> object) noexcept;

} // namespace quillary

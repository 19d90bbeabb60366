// The destructor declared in ClangQpdfJson.h: what libstdc++'s own one does.
#include <qpdf/JSON.hh>

template <> constexpr std::vector<JSON>::vector::~vector() noexcept {
    std::_Destroy(this->_M_impl._M_start, this->_M_impl._M_finish, _M_get_Tp_allocator());
}

// Uses the destructor once outside any inline function, so that this object file holds its
// code for every other one that needs it.
void quillaryDestroyJsonList(std::vector<JSON>& list) {
    list.~vector();
}

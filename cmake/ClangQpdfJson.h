// Clang (14 to 16) with libstdc++ 12 in C++20 mode instantiates the constexpr destructor of
// std::vector<JSON> inside qpdf's JSON.hh, where JSON is still incomplete, and rejects the
// header; GCC instantiates it later. Declaring that destructor as an explicit
// specialization here keeps clang from instantiating it in the header; ClangQpdfJson.cpp
// defines it once JSON is complete. Only the fuzz build (clang) includes this.
#pragma once
#include <vector>
class JSON;
template <> constexpr std::vector<JSON>::vector::~vector() noexcept;

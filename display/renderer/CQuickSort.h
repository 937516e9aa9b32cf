#pragma once
// In-place ascending quicksort of 32-bit integers over an inclusive index range.
#include <cstdint>
#include <vector>

namespace lumo::CQuickSort {

// Sorts values[lFirst..lLast]; indices outside the vector are cut to it. The pivot is the middle
// element; the smaller partition is sorted by recursion and the larger one in a loop, so the depth
// stays logarithmic whatever the input.
void SortLongs(std::vector<std::int32_t>& values, std::int32_t lFirst, std::int32_t lLast);

} // namespace lumo::CQuickSort

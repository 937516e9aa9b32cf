/*
 * Sorts an inclusive range of a vector of 32-bit integers in place, partitioning around the middle
 * element's value, recursing into the smaller side and looping on the larger one.
 */
#include "CQuickSort.h"

#include <cmath>
#include <utility>

namespace lumo::CQuickSort {

void SortLongs(std::vector<std::int32_t>& values, std::int32_t lFirst, std::int32_t lLast)
{
    if (lFirst < 0)
        lFirst = 0;
    if (lLast >= static_cast<std::int32_t>(values.size()))
        lLast = static_cast<std::int32_t>(values.size()) - 1;
    while (lFirst < lLast) {
        // With the default rounding mode, nearbyint rounds halves to even: first 0 and last 3 give
        // 1.5, so 2, while first 0 and last 5 give 2.5, so also 2.
        const auto middle = static_cast<std::int32_t>(std::nearbyint((lFirst + lLast) / 2.0));
        const std::int32_t pivot = values[static_cast<std::size_t>(middle)];
        std::int32_t low = lFirst;
        std::int32_t high = lLast;
        while (low <= high) {
            while (values[static_cast<std::size_t>(low)] < pivot)
                ++low;
            while (values[static_cast<std::size_t>(high)] > pivot)
                --high;
            if (low <= high) {
                std::swap(values[static_cast<std::size_t>(low)], values[static_cast<std::size_t>(high)]);
                ++low;
                --high;
            }
        }
        if (high - lFirst < lLast - low) {
            SortLongs(values, lFirst, high);
            lFirst = low;
        } else {
            SortLongs(values, low, lLast);
            lLast = high;
        }
    }
}

} // namespace lumo::CQuickSort

/*
 * Merges sorted runs of doubling width between two arrays of equal size, bottom up, so no
 * recursion is needed and the caller's array stays as it was.
 */
#include "PXRepSort.h"

namespace Pixmora {

PXImageRepArray PXSortedRepresentations(const PXImageRepArray& reps) {
    PXImageRepArray items = reps;
    PXImageRepArray scratch(items.size());
    for (size_t width = 1; width < items.size(); width *= 2) {
        for (size_t left = 0; left < items.size(); left += 2 * width) {
            const size_t middle = std::min(left + width, items.size());
            const size_t right = std::min(left + 2 * width, items.size());
            size_t i = left, j = middle, out = left;
            while (i < middle && j < right) {
                // The right element goes first only when it sorts before the left one.
                if (items[j]->compare(*items[i]) == PXOrderedAscending) scratch[out++] = items[j++];
                else scratch[out++] = items[i++];
            }
            while (i < middle) scratch[out++] = items[i++];
            while (j < right) scratch[out++] = items[j++];
        }
        // After the swap items holds this pass's merged runs and scratch the stale ones; without
        // it the next pass would merge unsorted input.
        items.swap(scratch);
    }
    return items;
}

} // namespace Pixmora

#pragma once

#include "../PXImageRep.h"

namespace Pixmora {

// The representations sorted by compare(), stable. compare() is not a strict weak ordering
// (two pictures of equal area and swapped sides each sort after the other), so this is a
// plain merge sort whose result is defined for any answers, not std::sort.
PXImageRepArray PXSortedRepresentations(const PXImageRepArray& reps);

} // namespace Pixmora

#pragma once

// The string, path and collection additions (group TWAdditions).
#include "TWCollectionAdditions.h"
#include "TWPathAdditions.h"
#include "TWStringAdditions.h"

#pragma once

#include "texturecodec/VMTNodes.h"

#include <string>

namespace Texcodex::Materials {

// The text of a material: one tab of indentation per depth, CR LF line ends.
std::string WriteMaterial(const Nodes::CVMTGroupNode& root);

} // namespace Texcodex::Materials

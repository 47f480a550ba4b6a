// Parcel: readers for the Steam and Source package files (GCF, NCF, VPK, BSP, VBSP, PAK, WAD, XZP, ZIP).
// Plain C++, no Qt. One package object per opened file; its directory is built once by Open
// and never changes afterwards, so streams may be read on other threads while it is walked.
#pragma once

#include "Package.h"
#include "PackageKinds.h"
#include "Verify.h"
#include "packages/BSPFile.h"
#include "packages/GCFFile.h"
#include "packages/NCFFile.h"
#include "packages/PAKFile.h"
#include "packages/VBSPFile.h"
#include "packages/VPKFile.h"
#include "packages/WADFile.h"
#include "packages/XZPFile.h"
#include "packages/ZIPFile.h"

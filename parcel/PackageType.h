#pragma once

namespace Parcel {

// Package kinds, numbered as the archive framework's kind table. What each kind is (name,
// recognition, reader) is its row in PackageKinds.h.
enum EPackageType : int {
    PACKAGE_NONE = 0,
    PACKAGE_BSP = 1,
    PACKAGE_GCF = 2,
    PACKAGE_PAK = 3,
    PACKAGE_VBSP = 4,
    PACKAGE_WAD = 5,
    PACKAGE_XZP = 6,
    PACKAGE_ZIP = 7,
    PACKAGE_NCF = 8,
    PACKAGE_VPK = 9,
};

} // namespace Parcel

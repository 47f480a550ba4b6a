#pragma once

// The process-wide state behind the vl* interface: handle lists, the bound texture and
// material with the material cursor, and the application's stream procedures.

#include "texturecodec/VMTFile.h"
#include "texturecodec/VTFFile.h"
#include "texturecodec/VLInterface.h"

#include <vector>

namespace Texcodex::Library {

struct SProcedures {
    PReadCloseProc pReadCloseProc = nullptr;
    PReadOpenProc pReadOpenProc = nullptr;
    PReadReadProc pReadReadProc = nullptr;
    PReadSeekProc pReadSeekProc = nullptr;
    PReadTellProc pReadTellProc = nullptr;
    PReadSizeProc pReadSizeProc = nullptr;
    PWriteCloseProc pWriteCloseProc = nullptr;
    PWriteOpenProc pWriteOpenProc = nullptr;
    PWriteWriteProc pWriteWriteProc = nullptr;
    PWriteSeekProc pWriteSeekProc = nullptr;
    PWriteSizeProc pWriteSizeProc = nullptr;
    PWriteTellProc pWriteTellProc = nullptr;
};

// Cursor over a material: the current group and one position per entered level
// (-1 the group's start, the child count its end).
struct SMaterialCursor {
    Nodes::CVMTGroupNode* pGroup = nullptr;
    std::vector<int32_t> positions;

    void Reset() {
        pGroup = nullptr;
        positions.clear();
    }
};

struct SState {
    bool bInitialized = false;
    std::vector<CVTFFile*>* lpImageVector = nullptr;
    std::vector<CVMTFile*>* lpMaterialVector = nullptr;
    CVTFFile* lpImage = nullptr;
    CVMTFile* lpMaterial = nullptr;
    SMaterialCursor cursor;
};

SState& State();
SProcedures& Procedures();

} // namespace Texcodex::Library

/*
 * Function-local statics create each process-wide object on its first request.
 */
#include "LibraryState.h"

namespace Texcodex::Library {

SState& State() {
    static SState state;
    return state;
}

SProcedures& Procedures() {
    static SProcedures procedures;
    return procedures;
}

} // namespace Texcodex::Library

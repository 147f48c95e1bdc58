/*
 * Pairs calloc with free, so each row is released through FreeNoiseRow.
 */
#include "noise/row_storage.h"

#include <cstdlib>

namespace glint {

int32_t* AllocateNoiseRow(uint32_t entries) {
    // For zero entries calloc itself may return a non-null pointer.
    if (entries == 0) return nullptr;
    return static_cast<int32_t*>(std::calloc(entries, sizeof(int32_t)));
}

void FreeNoiseRow(int32_t* row) {
    std::free(row);
}

}  // namespace glint

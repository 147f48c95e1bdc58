// The hashing of one level's z and y lattice coordinates, shared by every
// accumulation: the four values through which the corners of lattice column u are
// looked up, L[P[(q + u) mod 256]] for q = q00, q01, q10, q11 (the first digit the
// z corner, the second the y corner).
#pragma once

#include <cstdint>

#include "noise/noise.h"

namespace glint {

struct LatticeHash {
    uint32_t q00, q01, q10, q11;
};

// zi and yi are the integer parts of z and y; only their low eight bits count.
inline LatticeHash HashLatticeLevel(uint32_t zi, uint32_t yi) {
    const uint32_t* P = PermutationTable;
    const uint32_t p0 = P[zi & 255], p1 = P[(zi + 1) & 255];
    return {P[(p0 + yi) & 255], P[(p0 + yi + 1) & 255], P[(p1 + yi) & 255], P[(p1 + yi + 1) & 255]};
}

}  // namespace glint

// FormatDouble's two builds of one kernel, which give the same text for
// every value. FormatDouble itself scales with the precomputed factors of
// PowTenFactors, dividing through their reciprocals; in a build with
// VELMORAN_DECIMAL_COMPACT (the Windows program, which must stay small) it
// is the small build below, and the precomputed one is not compiled.
#pragma once

namespace velmoran {

// The small build: each factor built from the three tables, divisions by
// the model's 128-by-64-bit division. The tests hold it to the same
// references as FormatDouble.
void FormatDoubleWithBuiltFactors(double value, char* destination);

}  // namespace velmoran

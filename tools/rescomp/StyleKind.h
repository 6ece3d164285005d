#pragma once
// The colour-scheme body kinds: `style`, a readable style record ('MSTL', fields named as in
// shell/StyleRecord.h) written in its stored form, and `colors`, a colour table ('MCOL').
//
//   resource 'MSTL' 131 "LowTech" style {
//       size 768
//       version 3  colortable 131  transport_picture 1310
//       schemeflags 0x03  transport_layoutflags 0x01
//       transport_buttons 10 312 44 350   10 354 44 392   ...   # top left bottom right each
//       counterfont "DejaVu Sans Mono"
//   }
//   resource 'MCOL' 131 colors {
//       0 0x1E2024         # pairs of an entry number (0 to 116) and its colour
//       27 0xD8DCE2
//   }
//
// Field values are given as the program reads them; the compiler stores words big-endian and
// the bit-field bytes with their bits mirrored, as the record's byte-order filter expects.

#include "tools/rescomp/DialogKind.h"

#include <vector>

namespace rescomp {

bool StyleBody(BodyReader& in, std::vector<UInt8>* data);
bool ColorsBody(BodyReader& in, std::vector<UInt8>* data);

}  // namespace rescomp

// A staff's voice block in native score documents: volume, pan, language,
// the whole voice settings record and the voice's own fragments. The native
// reader keeps the block's bytes and hands them over here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "score/staff_record.h"

// Fills the staff from a voice block written at the file's version. 1 when
// read; 0 when the block is damaged (a negative skip, a size beyond the
// block, a count the records cannot hold, data that ends too soon): the
// staff then keeps default voice settings and nothing of the block.
int32_t ReadVoiceBlockBytes(const uint8_t* bytes, size_t size, uint16_t version, StaffHandle staff);

#pragma once

#include <cstddef>
#include <cstdint>

namespace dualtask {

// CRC-32 (the polynomial of zip and PNG); `previous` chains a checksum over several pieces. The
// result files' ledger and the run journal's frames both use it.
uint32_t Crc32(const void* data, std::size_t size, uint32_t previous = 0);

}  // namespace dualtask

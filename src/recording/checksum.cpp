/*
 * Hands zlib the running checksum, so pieces chained in order give the whole's CRC.
 */
#include "recording/checksum.h"

#include <zlib.h>

namespace dualtask {

uint32_t Crc32(const void* data, std::size_t size, uint32_t previous) {
  return static_cast<uint32_t>(
      ::crc32_z(previous, static_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
}

}  // namespace dualtask

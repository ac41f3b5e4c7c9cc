/*
 * Spells the finished digest as text by table lookup, two digits a byte: 0xBA gives "ba".
 */
#include "sha256.hpp"

namespace veilcaster::updater {

std::string Sha256::hex() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : finish()) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace veilcaster::updater

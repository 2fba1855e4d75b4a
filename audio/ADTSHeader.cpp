#include "ADTSHeader.h"

std::array<std::uint8_t, ADTSHeader::kSize> ADTSHeader::headerForPayloadSize(std::size_t payloadSize) {
    std::array<std::uint8_t, kSize> header;
    writeHeader(header.data(), payloadSize);
    return header;
}

void ADTSHeader::writeHeader(std::uint8_t* destination, std::size_t payloadSize) {
    const std::size_t length = payloadSize + kSize;
    // Sync word, MPEG-4, layer 0, no CRC; AAC LC, sampling index 4 (44100 Hz), channel configuration 2;
    // 13-bit frame length, buffer fullness 0x7C0, one raw data block.
    destination[0] = 0xFF;
    destination[1] = 0xF1;
    destination[2] = 0x50;
    destination[3] = static_cast<std::uint8_t>(0xA0 | ((length >> 11) & 0x3));
    destination[4] = static_cast<std::uint8_t>((length >> 3) & 0xFF);
    destination[5] = static_cast<std::uint8_t>(((length & 0x7) << 5) | 0x1F);
    destination[6] = 0x00;
}

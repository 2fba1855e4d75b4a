// The 7-byte ADTS header written in front of every AAC packet the streamer sends: AAC LC, 44100 Hz, stereo.
// Pure function; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class ADTSHeader {
public:
    static constexpr std::size_t kSize = 7;
    // Frames longer than the 13-bit length field can hold are not representable.
    static constexpr std::size_t kMaximumPayloadSize = 0x1FFF - kSize;

    static std::array<std::uint8_t, kSize> headerForPayloadSize(std::size_t payloadSize);
    static void writeHeader(std::uint8_t* destination, std::size_t payloadSize);
};

// One encoded AAC packet (without its ADTS header) waiting to be sent; a private copy of the encoder's bytes.
// Made on the encoder thread, consumed on the network thread.
#pragma once

#include <cstdint>
#include <vector>

class CompressedPacket {
public:
    CompressedPacket(const void* buffer, std::uint64_t size);

    const std::uint8_t* buffer() const { return mBuffer.data(); }
    std::uint64_t size() const { return mBuffer.size(); }

private:
    std::vector<std::uint8_t> mBuffer;
};

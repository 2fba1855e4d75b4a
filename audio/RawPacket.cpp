/*
 * Separate write and read cursors walk one buffer of fixed size: writing copies bytes in, reading
 * only hands out a pointer, and both shorten a request that would pass the end.
 */
#include "RawPacket.h"

#include <algorithm>
#include <cstring>

RawPacket::RawPacket(std::uint64_t size) : mBuffer(new std::uint8_t[size]), mSize(size) {
    std::memset(mBuffer.get(), 0xDD, size);
}

std::uint64_t RawPacket::bytesAvailableForWriting() const {
    // The setter can put the position past the end; the comparison keeps the unsigned subtraction
    // from wrapping.
    return mWritePosition < mSize ? mSize - mWritePosition : 0;
}

std::uint64_t RawPacket::bytesAvailableForReading() const {
    return mReadPosition < mSize ? mSize - mReadPosition : 0;
}

std::uint64_t RawPacket::writeBytes(const void* bytes, std::uint64_t sizeInBytes) {
    const std::uint64_t count = std::min(sizeInBytes, bytesAvailableForWriting());
    if (count > 0)
        std::memcpy(mBuffer.get() + mWritePosition, bytes, count);
    mWritePosition += count;
    return count;
}

std::uint64_t RawPacket::readBytes(const std::uint8_t** bytes, std::uint64_t sizeInBytes) {
    const std::uint64_t count = std::min(sizeInBytes, bytesAvailableForReading());
    *bytes = mBuffer.get() + std::min(mReadPosition, mSize);
    mReadPosition += count;
    return count;
}

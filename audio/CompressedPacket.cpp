/*
 * Copies the bytes once, so the caller may reuse its buffer.
 */
#include "CompressedPacket.h"

CompressedPacket::CompressedPacket(const void* buffer, std::uint64_t size)
    : mBuffer(static_cast<const std::uint8_t*>(buffer), static_cast<const std::uint8_t*>(buffer) + size) {}

// Every MIDI test runs on its own virtual MIDI system.
#pragma once

#include "platform/midi/MIDIBackend.h"
#include "platform/midi/VirtualMIDIBackend.h"

#include <gtest/gtest.h>

// Installs a new backend before each test and another after it, so endpoints and armed failures do
// not carry over. A derived class that overrides SetUp() must call this one, or midi stays null.
class VirtualMIDIFixture : public ::testing::Test {
protected:
    void SetUp() override {
        midi = std::make_shared<platform::VirtualMIDIBackend>();
        platform::MIDISystem::setBackend(midi);
    }
    void TearDown() override {
        platform::MIDISystem::setBackend(std::make_shared<platform::VirtualMIDIBackend>());
    }

    static QByteArray bytes(std::initializer_list<int> values) {
        QByteArray data;
        for (int value : values)
            data.append(char(value));
        return data;
    }

    std::shared_ptr<platform::VirtualMIDIBackend> midi;
};

/*
 * Holds the one back end of the process behind a mutex and makes it on first request. Callers
 * share ownership, so a replaced back end lives on until its last holder lets go.
 */
#include "MIDIBackend.h"

#include "AlsaMIDIBackend.h"
#include "VirtualMIDIBackend.h"

#include <mutex>

namespace platform {

namespace {
std::mutex backendMutex;
std::shared_ptr<MIDIBackend> currentBackend;
} // namespace

std::shared_ptr<MIDIBackend> MIDISystem::backend() {
    std::lock_guard lock(backendMutex);
    if (!currentBackend) {
        if (qEnvironmentVariable("VELMORIA_MIDI_BACKEND") == QLatin1String("virtual"))
            currentBackend = std::make_shared<VirtualMIDIBackend>();
        else
            currentBackend = std::make_shared<AlsaMIDIBackend>();
    }
    return currentBackend;
}

// A null pointer makes the next backend() call choose again by the environment.
void MIDISystem::setBackend(std::shared_ptr<MIDIBackend> backend) {
    std::lock_guard lock(backendMutex);
    currentBackend = std::move(backend);
}

} // namespace platform

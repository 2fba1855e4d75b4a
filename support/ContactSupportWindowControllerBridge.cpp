#include "ContactSupportWindowControllerBridge.h"

namespace {
ContactSupportWindowControllerBridge::Factory& factory() {
    static ContactSupportWindowControllerBridge::Factory made;
    return made;
}
} // namespace

platform::WindowController* ContactSupportWindowControllerBridge::makeContactSupportWindowController() {
    return factory() ? factory()() : nullptr;
}

void ContactSupportWindowControllerBridge::setFactory(Factory made) {
    factory() = std::move(made);
}

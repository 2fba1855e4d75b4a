#include "ContactSupportWindowControllerBridge.h"

#include "support/assistant/ContactSupportWindowController.h"

namespace {
ContactSupportWindowControllerBridge::Factory& factory() {
    static ContactSupportWindowControllerBridge::Factory made;
    return made;
}

ContactSupportWindowControllerBridge::ApplicationInfoProvider& applicationInfo() {
    static ContactSupportWindowControllerBridge::ApplicationInfoProvider provider;
    return provider;
}
} // namespace

platform::WindowController* ContactSupportWindowControllerBridge::makeContactSupportWindowController() {
    if (factory())
        return factory()();
    return new ContactSupportWindowController(SupportAssistantContext::standard(
        applicationInfo() ? applicationInfo()() : ProfilerApplicationInfo()));
}

void ContactSupportWindowControllerBridge::setApplicationInfoProvider(ApplicationInfoProvider provider) {
    applicationInfo() = std::move(provider);
}

void ContactSupportWindowControllerBridge::setFactory(Factory made) {
    factory() = std::move(made);
}

// How the application object opens the support assistant without knowing its classes: it hands over what
// the collectors need of it, and asks for a new window controller each time. Main thread only.
#pragma once

#include "support/ProfilerApplicationInfo.h"

#include "platform/WindowController.h"

#include <functional>

class ContactSupportWindowControllerBridge {
public:
    using Factory = std::function<platform::WindowController*()>;
    using ApplicationInfoProvider = std::function<ProfilerApplicationInfo()>;

    // A new window controller of the assistant on its first page, owned by the caller.
    static platform::WindowController* makeContactSupportWindowController();
    // What the assistant's collectors are told of the running application.
    static void setApplicationInfoProvider(ApplicationInfoProvider provider);
    // Tests: makes the controllers instead.
    static void setFactory(Factory factory);
};

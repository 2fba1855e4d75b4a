// How the application object opens the support assistant without knowing its classes: the assistant
// registers how its window controller is made. Main thread only.
#pragma once

#include "platform/WindowController.h"

#include <functional>

class ContactSupportWindowControllerBridge {
public:
    using Factory = std::function<platform::WindowController*()>;

    // A new window controller of the assistant, owned by the caller; none while no assistant is registered.
    static platform::WindowController* makeContactSupportWindowController();
    static void setFactory(Factory factory);
};

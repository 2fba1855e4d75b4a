// What the application lifecycle asks of the application's controller at launch and at quit. Main thread.
#pragma once

namespace platform {

class ApplicationDelegate {
public:
    enum class TerminateReply { Now, Cancel };

    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    virtual TerminateReply applicationShouldTerminate() { return TerminateReply::Now; }
    // Runs while the application object and its event loop still exist.
    virtual void applicationWillTerminate() {}
};

} // namespace platform

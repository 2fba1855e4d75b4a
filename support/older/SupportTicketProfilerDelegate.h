// What the older collector tells the older support window; every call comes on the main thread, and a
// delegate answers only the calls it overrides.
#pragma once

#include <QVariantMap>

class SupportTicketProfilerDelegate {
public:
    virtual ~SupportTicketProfilerDelegate() = default;
    // "bundleName", "bundleVersion", "macOSVersionString" of the running application.
    virtual QVariantMap applicationInfo() const { return {}; }
    virtual void deviceModelNameRetrieved() {}
    virtual void systemProfileRetrieved() {}
    virtual void logsCollected() {}
    virtual void retrieveLogsFailed() {}
    virtual void supportFolderZipped() {}
    virtual void largeFolderZipped() {}
};

// What the operator has typed into a field and not yet ended with Return or Tab: a save, a close and a quit
// take it first, as leaving the field would. The field layer above says how; the platform asks. Main thread.
#pragma once

#include <functional>

namespace platform {

class PendingEdits {
public:
    // Ends the editing of every window's focused field that holds typed text, as leaving it would.
    static void commit();
    static void setCommitter(std::function<void()> committer);
};

} // namespace platform

// Shows a file in the desktop's file manager (the folder when the file is gone). Main thread.
#pragma once

class QString;

namespace platform {

class FileReveal {
public:
    static void revealPath(const QString& path);
};

} // namespace platform

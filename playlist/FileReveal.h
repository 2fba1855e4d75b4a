// Shows a clip's file in the desktop's file manager (the folder when the file is gone). Main thread.
#pragma once

class QString;

class FileReveal {
public:
    static void revealPath(const QString& path);
};

// New unique ID strings (upper-case UUIDs, 36 characters) for outputs, documents, clips and copies.
// Any thread.
#pragma once

#include <QString>

class GenerateUniqueID {
public:
    static QString generateUniqueID();
    // Lets GenerateUniqueID() stand where a QString is expected: a fresh ID each time.
    operator QString() const { return generateUniqueID(); }
};

// Asks a window on an X display to close, as a window manager's close button does (WM_DELETE_WINDOW): the
// test displays run no window manager.
#pragma once

#include <QString>

bool requestWindowClose(const QString& displayName, const QString& windowId);

// What the operator has typed into an editor and not yet ended: a line edit without Return or Tab, a table
// cell's open editor, a spin box's text. A save, a close and a quit take it first, as leaving the editor
// would; a pane that hides ends the edit inside it. The field layer above says how its own fields are taken;
// editors that keep what is typed until an Apply of their own say so too. Main thread.
#pragma once

#include <functional>

class QObject;
class QWidget;

namespace platform {

class PendingEdits {
public:
    // Takes what every window's focused editor holds, keeping the focus where a field has it, then what
    // each editor of its own holds.
    static void commit();
    // Ends the edit of the focused editor when it lies within the widget (about to be hidden), as leaving
    // it would: the focus leaves it.
    static void endEditingWithin(QWidget* widget);
    // How the field layer takes a focused field's typed text.
    static void setCommitter(std::function<void()> committer);
    // An editor of its own (one with an Apply): taken at each commit while the owner lives.
    static void addTaker(QObject* owner, std::function<void()> take);
};

} // namespace platform

// One undoable change of the page editor, as a pair of functions; the first redo runs at push. Main thread.
#pragma once

#include <QUndoCommand>

#include <functional>

class QTRStreamDeckUndoCommand : public QUndoCommand {
public:
    QTRStreamDeckUndoCommand(const QString& name, std::function<void()> redo, std::function<void()> undo);

    void redo() override;
    void undo() override;

private:
    std::function<void()> mRedo;
    std::function<void()> mUndo;
};

#include "streamdeck/QTRStreamDeckUndoCommand.h"

QTRStreamDeckUndoCommand::QTRStreamDeckUndoCommand(const QString& name, std::function<void()> redo,
                                                   std::function<void()> undo)
    : QUndoCommand(name), mRedo(std::move(redo)), mUndo(std::move(undo)) {}

void QTRStreamDeckUndoCommand::redo() {
    if (mRedo)
        mRedo();
}

void QTRStreamDeckUndoCommand::undo() {
    if (mUndo)
        mUndo();
}

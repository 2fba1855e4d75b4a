/*
 * Gives the optional messages empty bodies, so a concrete delegate has to implement only the
 * connect and disconnect ones.
 */
#include "streamdeck/QTRStreamDeckControllerDelegate.h"

// Kept out of line: as the first non-pure virtual, it anchors the vtable here under the Itanium
// ABI.
QTRStreamDeckControllerDelegate::~QTRStreamDeckControllerDelegate() = default;

void QTRStreamDeckControllerDelegate::streamDeckKeyAtIndex(int, bool, QTRStreamDeckDevice*) {}

void QTRStreamDeckControllerDelegate::streamDeckStepperAtIndexRotatedBy(int, int, QTRStreamDeckDevice*) {}

void QTRStreamDeckControllerDelegate::streamDeckStepperAtIndexPushed(int, bool, QTRStreamDeckDevice*) {}

void QTRStreamDeckControllerDelegate::streamDeckPerformAction(const std::shared_ptr<QTRStreamDeckAction>&,
                                                              QTRStreamDeckDevice*) {}

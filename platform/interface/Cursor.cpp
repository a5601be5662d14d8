/*
 * Turns Be cursor IDs and cursor data into Qt cursor shapes and sets the cursor of the whole
 * application. A BCursor holds just an ID: cursor data becomes an ID in the constructor, and the
 * ID becomes a Qt shape in ToQCursor(). SetApplicationCursor() takes the same two steps and keeps
 * at most one entry of its own on Qt's override stack, noted in sOverride.
 */
#include "Cursor.h"

#include <QCursor>
#include <QGuiApplication>

// Be's cursor data begins with the size (16), the depth (1) and the hot spot.
// These two are recognised by their address; their bytes only mark the format.
const unsigned char B_HAND_CURSOR[] = {16, 1, 2, 2};
const unsigned char B_I_BEAM_CURSOR[] = {16, 1, 7, 7};

namespace {
const BCursor kDefaultCursor(B_CURSOR_ID_SYSTEM_DEFAULT);
const BCursor kIBeamCursor(B_CURSOR_ID_I_BEAM);
bool sOverride = false;
} // namespace

const BCursor* B_CURSOR_SYSTEM_DEFAULT = &kDefaultCursor;
const BCursor* B_CURSOR_I_BEAM = &kIBeamCursor;

BCursor::BCursor(BCursorID id) : fID(id) {}

BCursor::BCursor(const void* cursorData) : fID(B_CURSOR_ID_SYSTEM_DEFAULT) {
    // Addresses are compared, so a copy of these bytes held elsewhere gives the default arrow.
    if (cursorData == B_HAND_CURSOR) {
        fID = B_CURSOR_ID_FOLLOW_LINK;
    } else if (cursorData == B_I_BEAM_CURSOR) {
        fID = B_CURSOR_ID_I_BEAM;
    }
}

QCursor BCursor::ToQCursor() const {
    switch (fID) {
    case B_CURSOR_ID_I_BEAM:
        return QCursor(Qt::IBeamCursor);
    case B_CURSOR_ID_FOLLOW_LINK:
        return QCursor(Qt::PointingHandCursor);
    case B_CURSOR_ID_GRAB:
        return QCursor(Qt::OpenHandCursor);
    case B_CURSOR_ID_GRABBING:
        return QCursor(Qt::ClosedHandCursor);
    case B_CURSOR_ID_MOVE:
        return QCursor(Qt::SizeAllCursor);
    case B_CURSOR_ID_NOT_ALLOWED:
        return QCursor(Qt::ForbiddenCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

namespace zplatform {

void SetApplicationCursor(const void* cursorData) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return;
    }
    const BCursor cursor(cursorData);
    // Qt stacks override cursors. The earlier one is popped first, so that two calls in a row
    // leave one entry and not two.
    if (sOverride) {
        QGuiApplication::restoreOverrideCursor();
        sOverride = false;
    }
    if (cursor.ID() != B_CURSOR_ID_SYSTEM_DEFAULT) {
        QGuiApplication::setOverrideCursor(cursor.ToQCursor());
        sOverride = true;
    }
}

} // namespace zplatform

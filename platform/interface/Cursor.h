#pragma once
// BCursor: a mouse cursor for SetViewCursor() (a Qt cursor shape).

#include <SupportDefs.h>

class QCursor;

enum BCursorID {
    B_CURSOR_ID_SYSTEM_DEFAULT = 1,
    B_CURSOR_ID_I_BEAM,
    B_CURSOR_ID_FOLLOW_LINK,
    B_CURSOR_ID_GRAB,
    B_CURSOR_ID_GRABBING,
    B_CURSOR_ID_MOVE,
    B_CURSOR_ID_NOT_ALLOWED,
};

class BCursor {
public:
    explicit BCursor(BCursorID id);
    // Be's cursor data (B_HAND_CURSOR, B_I_BEAM_CURSOR or a 68-byte cursor);
    // unknown data gives the default arrow.
    explicit BCursor(const void* cursorData);
    BCursor(const BCursor& other) = default;
    BCursor& operator=(const BCursor& other) = default;

    BCursorID ID() const { return fID; }
    QCursor ToQCursor() const;

private:
    BCursorID fID;
};

// The cursors of the system, as Be's cursor data.
extern const unsigned char B_HAND_CURSOR[];
extern const unsigned char B_I_BEAM_CURSOR[];
extern const BCursor* B_CURSOR_SYSTEM_DEFAULT;
extern const BCursor* B_CURSOR_I_BEAM;

namespace zplatform {
// Sets the cursor of the whole application (BApplication::SetCursor); null
// or the default cursor data restore the normal cursor. GUI thread.
void SetApplicationCursor(const void* cursorData);
} // namespace zplatform

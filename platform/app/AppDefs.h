/*
 * Names the system's message codes, specifier kinds, limits and launch flags as plain enumerators,
 * usable in switch labels and array sizes.
 */
#pragma once
// Message codes of the system (Be's values) and related constants.

#include <StorageDefs.h> // B_MIME_TYPE_LENGTH
#include <SupportDefs.h>

// Each code packs four characters into a uint32; GCC and Clang put the first in the highest byte,
// so '_ABR' is 0x5F414252.
enum : uint32 {
    B_ABOUT_REQUESTED = '_ABR',
    B_WINDOW_ACTIVATED = '_ACT',
    // Equal to B_WINDOW_ACTIVATED: one switch cannot have a case for both, and only the receiver
    // tells them apart.
    B_APP_ACTIVATED = '_ACT',
    B_ARGV_RECEIVED = '_ARG',
    B_QUIT_REQUESTED = '_QRQ',
    // The same value as B_QUIT_REQUESTED, so a handler for either code gets both.
    B_CLOSE_REQUESTED = '_QRQ',
    B_CANCEL = '_CNC',
    B_KEY_DOWN = '_KYD',
    B_KEY_UP = '_KYU',
    B_UNMAPPED_KEY_DOWN = '_UKD',
    B_UNMAPPED_KEY_UP = '_UKU',
    B_MODIFIERS_CHANGED = '_MCH',
    B_MINIMIZE = '_WMN',
    B_MOUSE_DOWN = '_MDN',
    B_MOUSE_MOVED = '_MMV',
    B_MOUSE_ENTER_EXIT = '_MEX',
    B_MOUSE_UP = '_MUP',
    B_MOUSE_WHEEL_CHANGED = '_MWC',
    B_PULSE = '_PUL',
    B_READY_TO_RUN = '_RTR',
    B_REFS_RECEIVED = '_RRC',
    B_SCREEN_CHANGED = '_SCH',
    B_VALUE_CHANGED = '_VCH',
    B_VIEW_MOVED = '_VMV',
    B_VIEW_RESIZED = '_VRS',
    B_WINDOW_MOVED = '_WMV',
    B_WINDOW_RESIZED = '_WRS',
    B_WORKSPACES_CHANGED = '_WCG',
    B_WORKSPACE_ACTIVATED = '_WAC',
    B_ZOOM = '_WZM',
    B_SILENT_RELAUNCH = 'AREL',

    B_SET_PROPERTY = 'PSET',
    B_GET_PROPERTY = 'PGET',
    B_CREATE_PROPERTY = 'PCRT',
    B_DELETE_PROPERTY = 'PDEL',
    B_COUNT_PROPERTIES = 'PCNT',
    B_EXECUTE_PROPERTY = 'PEXE',
    B_GET_SUPPORTED_SUITES = 'SUIT',

    B_UNDO = 'UNDO',
    B_CUT = 'CCUT',
    B_COPY = 'COPY',
    B_PASTE = 'PSTE',
    B_SELECT_ALL = 'SALL',
    B_SAVE_REQUESTED = 'SAVE',
    B_MESSAGE_NOT_UNDERSTOOD = 'MNOT',
    B_NO_REPLY = 'NONE',
    B_REPLY = 'RPLY',
    B_SIMPLE_DATA = 'DATA',
    B_MIME_DATA = 'MIME',
    B_ARCHIVED_OBJECT = 'ARCV',
    B_UPDATE_STATUS_BAR = 'SBUP',
    B_RESET_STATUS_BAR = 'SBRS',
    B_NODE_MONITOR = 'NDMN',
    B_QUERY_UPDATE = 'QUPD',
    B_SYMBOLS_CHANGED = 'SBCH',
};

// Kinds of scripting specifiers.
enum {
    B_NO_SPECIFIER = 0,
    B_DIRECT_SPECIFIER = 1,
    // Counts on from 1, so this is 2 and B_ID_SPECIFIER is 7; inserting a name would shift those
    // after it.
    B_INDEX_SPECIFIER,
    B_REVERSE_INDEX_SPECIFIER,
    B_RANGE_SPECIFIER,
    B_REVERSE_RANGE_SPECIFIER,
    B_NAME_SPECIFIER,
    B_ID_SPECIFIER,
    B_SPECIFIERS_END = 128,
};

enum { B_LOOPER_PORT_DEFAULT_CAPACITY = 200 };
enum { B_FIELD_NAME_LENGTH = 255 };

// Launch flags of app_info.
enum : uint32 {
    B_SINGLE_LAUNCH = 0x0,
    B_MULTIPLE_LAUNCH = 0x1,
    B_EXCLUSIVE_LAUNCH = 0x2,
    // Selects the launch mode, which is a value and not separate bits: 0x5 & 0x3 gives
    // B_MULTIPLE_LAUNCH, with B_BACKGROUND_APP left outside the mask.
    B_LAUNCH_MASK = 0x3,
    B_BACKGROUND_APP = 0x4,
    B_ARGV_ONLY = 0x8,
};

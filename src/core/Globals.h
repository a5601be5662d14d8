#pragma once
// The catalogue of internal message codes: every BMessage `what` the program
// posts between its loopers and handlers, with the one symbolic name all
// folders use. Field names and types are listed beside each group.

#include <SupportDefs.h>

#define APP_SIGNATURE "application/x-vnd.Zabo-ICQ"

enum : uint32 {
    // Session commands, posted to the session looper.
    ICQ_LOGIN = 'ICqL',      // "UIN" int32, "PASSWORD", "STATUS" int32, "INVISIBLE" bool, "HOST",
                             // "PORT" int32
    ICQ_LOGOUT = 'IcQl',     // -
    ICQ_SET_STATUS = 'IcqS', // "STATUS" int32 (library status), "INVISIBLE" bool, "AUTO" bool (set
                             // by automatic away, not the user's choice); ignored while signed off
    ICQ_SET_AWAY_MESSAGE = 'IcqA', // "TEXT" string (UTF-8): the answer to away-message requests
    ICQ_GET_AWAY_MESSAGE = 'IcqG', // "UIN" int32: ask a contact for its away message; the answer
                                   // is reported as ICQ_MESSAGE
    ICQ_MESSAGE = 'iCQt',       // command: "TO", "TEXT", "LENGTH"; report: "FROM", "LENGTH", "TEXT"
    ICQ_URL = 'ICQu',           // command: "TO", "URL", "TEXT", "LENGTH_TEXT"; report adds "FROM"
    ICQ_ADD_CONTACT = 'ADdI',   // "UIN" int32
    ICQ_GRANT_AUTH = 'GntA',    // "UIN" int32
    ICQ_EXT_USER_INFO = 'eUsr', // request: "UIN"; report: the extended details
    ICQ_USER_INFO = 'iUsr',     // request: "UIN"; report: the basic details
    SEARCH_RESULT = 'UsrS',   // request: "NICKNAME", "FIRSTNAME", "LASTNAME", "EMAIL"; report adds
                              // "UIN", "REQACK"
    ICQ_UPDATE_INFO = 'UiFO', // "EMAIL", "FIRSTNAME", "LASTNAME", "NICKNAME", "AUTHORIZE" bool;
                              // optional "reply" messenger for the ICQ_INFO_UPDATE_RESULT
    ICQ_UPDATE_EXT_INFO = 'EiFo', // "CITY", "STATE", "HOMEPAGE", "PHONENUMBER", "PROFILE", "AGE",
                                  // "SEX", "COUNTRY", "TIMEZONE" (hours east), "ZIPCODE" string;
                                  // optional "reply"
    ICQ_CHANGE_PASSWORD = 'Pass', // "PASSWORD"; optional "reply"
    ICQ_OWN_DETAILS = 'OwnD',    // request: "reply" messenger; answer (to it): "KNOWN" bool and the
                                 // fields of ICQ_UPDATE_INFO and ICQ_UPDATE_EXT_INFO but "TIMEZONE"
    ICQ_POLL = 'IPLL',           // -
    ICQ_REMOVE_CONTACT = 'RMvI', // "UIN" int32: the server stops sending its presence
    ICQ_RECONNECT_NOW = 'ICrN',  // - : a reconnect that is waiting tries at once
    ICQ_RECONNECT_TICK = 'ICrT', // - : the session's own reconnect timer

    // Session reports, sent to the contact list view.
    ICQ_LOGGED_IN = 'LOGi',
    ICQ_LOGGED_OUT = 'LOGo',
    ICQ_BAD_PASSWORD = 'BADp',
    ICQ_LOGIN_ERROR = 'ErrL',     // "REASON" int32 (library reason), "ERROR" string, "CODE" int32,
                                  // "HOST" string, "PORT" int32, "LOST" bool (was signed on)
    ICQ_DUAL_LOGIN = 'DuaL',      // another client signed on with this UIN; fields as above
    ICQ_MESSAGE_FAILED = 'MsgF',  // "UIN" int32, "MSGID" int32, "FAILURE" int32, "CODE" int32
    ICQ_AUTH_REQUEST = 'AUth',    // "FROM", "NICKNAME", "FIRSTNAME", "LASTNAME", "EMAIL", "REASON"
    ICQ_OWN_INFO = 'InfC',        // "UIN", "NICKNAME"
    ICQ_CONTACT_OFFLINE = 'Usr0', // "UIN"
    ICQ_CONTACT_STATUS = 'sUsr',  // "UIN", "STATUS" (library status)
    SEARCH_DONE = 'DonS',         // "MORE" bool
    SEARCH_EXPIRED = 'ExpS',      // -
    // To the command's "reply" messenger when it names a live one.
    ICQ_INFO_UPDATE_RESULT = 'StaU', // "SUCCESS" bool, "REQUEST" int32 (the command's code)

    // Handled by the contact list view although nothing sends them.
    ICQ_RECONNECTING = 'ICRe', // "DELAY" int32 seconds (0: trying now), "ATTEMPT" int32, "REASON",
                               // "ERROR" (why the connection was lost)
    ICQ_OFFLINE_DONE = 'OfDn',
    ICQ_CONTACT_ONLINE = 'Usr1',       // "UIN", "STATUS"
    BUDDY_SET_CONTACT_STATUS = 'Bsch', // "uin", "status" (program status)
    WINDOW_OPEN_IM = 'Oimw',
    LOGIN_SIGNON_SUCCESS = 'SlSc',
    LOGIN_STATUS_TEXT = 'Sstp', // "update_text" bool, "status" string
    LOGIN_FAILED = 'lFlr',

    // Contact list view commands.
    // The one way to change the own status (status strip, Ctrl+1 ... 7, the
    // tray): "status" int32 (program status 0 to 6; others are refused),
    // "auto" bool (automatic away: not saved, no away-message prompt),
    // "away_message" string (UTF-8; given: no prompt, becomes the message).
    // Ignored while signed off. Offline is BUDDY_LOGOUT.
    BUDDY_MY_STATUS = 'Msch',
    BUDDY_GET_AWAY_MESSAGE = 'bGaM', // "UIN": open the contact's chat window, fetch its away text
    AWAY_MESSAGE_CHOSEN = 'aMch',    // "status" int32, "TEXT" string: from the away-message prompt
    BUDDY_LOGIN = 'LoGn',
    BUDDY_LOGOUT = 'LoGt',
    BUDDY_RECONNECT_NOW = 'bRcN',
    BUDDY_RECONNECT_STOP = 'bRcS',
    CHAT_CONNECTION_STATE = 'cCst', // "online" bool, "note" string: to every chat window
    BUDDY_SEARCH = 'sE-m',
    BUDDY_UPDATE_INFO = 'mInF',
    BUDDY_CHANGE_PASSWORD = 'cPSW',
    BUDDY_OPEN_PREFS = 'oPrf',
    BUDDY_ABOUT = 'GAbo',
    BUDDY_LIST_INVOKE = 'Bivk',
    BUDDY_ADD_CONTACT = '43ap',    // "UIN", "NICKNAME" (optional), "encoding" (optional)
    BUDDY_REMOVE_CONTACT = '42dl', // "UIN"
    BUDDY_SET_NOTIFY = 'oNNt',     // "UIN", "enabled" bool
    BUDDY_OPEN_HISTORY = 'GgHi',   // "UIN"
    BUDDY_NOTIFY_ONLINE = 'oTFY',  // "UIN", "NICK"
    CHAT_SET_ENCODING = 'cEnc',    // "UIN", "encoding"
    WINDOW_OPEN_USER =
        'oUSw', // "wtype", "UIN", "nick", "encoding", "minimize" bool, "poswindow" messenger
    WINDOW_USER_OPENED = 'Imwo', // "uin", "wtype", "new_window" pointer
    WINDOW_USER_CLOSED = 'Imwc', // "uin", "wtype", "rect" BRect
    WINDOW_SWITCH_BACK = 'nC%A',
    WINDOW_SWITCH_NEXT = 'nC%s',
    SEARCH_OPEN_RESULTS = 'sE-O',
    SEARCH_RESULTS_CLOSED = 'esc!',
    CHAT_MESSAGE_SENT = 'Sasm', // "TEXT", "uin", "own_uin", "time" int64
    CHAT_URL_SENT = 'oURL',     // "UIN", "TEXT", "URL"; the view adds "uin", "own_uin", "time"
    INFO_USER_UPDATED = 'uINF', // "UIN", "NICKNAME"
    PREFS_RELOAD = 'RlPs',
    TRAY_SHOW_ICON = 'SQRL', // "enabled" bool

    // Application object.
    WINDOW_OPEN_CONTACT_LIST = 'oBlS',
    WINDOW_TOGGLE_HIDDEN = 'tGHD',

    // Window-internal codes.
    LOGIN_SIGNON = 'Snon',
    LOGIN_CANCEL = 'Cnsn',
    LOGIN_SELECT_USER = 'psbs', // "index" int32
    LOGIN_COUNTDOWN_CANCEL = 'sTc?',
    LOGIN_COUNTDOWN_TICK = 'BOOM',
    LOGIN_SIGNON_STOP = 1511159,
    PREFS_PAGE_SELECTED = 'LInv', // "index" int32
    PREFS_SAVE = 'PrSv',
    PREFS_CANCEL = 'PrCl',
    PREFS_DESKBAR_TOGGLED = 'dEsk',
    HISTORY_SENT_MESSAGE = 'otIM', // "TEXT"
    HISTORY_REPLAY_DONE = 'GLMs',
    HISTORY_WRITE_STATUS = 'HWst', // "status" int32: B_OK once appends work again
    CHAT_CLEAR_HISTORY = 'clHM',   // "UIN", "wtype"
    HISTORY_DELETE = 'CHIO',
    HISTORY_CLOSE = 'ClHW',
    CHAT_SHOW_IF_HIDDEN = 'GSMs',
    CHAT_CLOSE = 'MFcl',
    WINDOW_ADD_CONTACT = '42ap',
    WINDOW_USER_INFO = 'gPif',
    CHAT_SEND_URL = 'aURL',
    CHAT_TOGGLE_LINKS = 'lYnX',
    CHAT_TOGGLE_POPUP = 'pPRc',
    CHAT_ALL_WORKSPACES = 'shAw',
    CHAT_THIS_WORKSPACE = 'shTw',
    WINDOW_CLOSE = 'cLsw',
    INFO_OPEN_NOTES = 'oNTS',
    SEARCH_BY_UIN = 'BAuU',
    SEARCH_BY_NAME = 'BAuN',
    SEARCH_BY_EMAIL = 'BAuE',
    SEARCH_START = 'BAuS',
    SEARCH_SELECTION = 'eCtx', // "enabled" bool
    AUTH_DENY = 'auDe',
    INFO_SET_AUTH = 'YsNo',    // "auth" bool
    INFO_SET_SEX = 'SEX!',     // "sex" int32
    INFO_SET_COUNTRY = 'CnRg', // "countrycode" int16

    // Deskbar icon (wrapped in B_SET_PROPERTY with "what2"), except the tick.
    TRAY_FLASH_ON = 'flON',     // "UIN", "nick"
    TRAY_FLASH_OFF = 'flOF',    // "UIN" (absent or 0: nobody)
    TRAY_FLASH_ENABLE = 'eFLs', // "enabled" bool
    TRAY_TICK = 'tiCK',
};

// History replay records carry their kind as code.
enum : uint32 {
    HISTORY_RECORD_SENT_MESSAGE = 0,
    HISTORY_RECORD_RECEIVED_MESSAGE = 1,
    HISTORY_RECORD_SENT_URL = 2,
    HISTORY_RECORD_RECEIVED_URL = 3,
};

// "wtype": the kind of per-contact window.
enum : int32 {
    WTYPE_CHAT = 1,
    WTYPE_INFO = 2,
};

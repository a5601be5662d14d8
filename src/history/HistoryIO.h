#pragma once
// HistoryIO: the looper "History" that appends every message to its
// conversation's file and replays a whole file to a window.
//
// A conversation's file is "history-<own UIN>/<contact UIN>" in the settings
// folder: records one after the other, each
//   "\n::"  time (int32)  kind (int32)
//   [kinds 2, 3: URL length (int32), URL bytes]  text length (int32), text bytes
// with integers in the machine's byte order and no terminators.

#include <Looper.h>
// After the application kit's headers: both kits name B_MIME_TYPE_LENGTH.
#include <File.h>
#include <Locker.h>
#include <String.h>
#include <SupportDefs.h>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Locale;
class ZManager;
class ZPreferences;

// One history entry; kinds as in the file: 0 sent message, 1 received
// message, 2 sent URL, 3 received URL.
struct chatEntry {
    BString text;
    BString url;
    int32 time = 0;
    int32 kind = 0;
    uint32 uin = 0;
    uint32 ownUin = 0;
    bool offline = false; // kept by the server while the user was away (memory only)
};

// Received texts are kept as they were shown: records written since the
// program decodes them on arrival hold UTF-8 behind this mark (a UTF-8
// byte-order mark, which no text in a contact's 8-bit encoding starts with in
// practice); older received records hold the bytes in the contact's encoding.
// Sent texts are UTF-8 in every record.
inline constexpr char kUtf8TextMark[] = "\xEF\xBB\xBF";

// Whether a stored text of that kind is UTF-8; a mark in front is taken off
// `text`. False: received bytes in the contact's encoding (an older record).
bool StoredTextIsUtf8(int32 kind, std::string_view* text);

// Fills `entry` from a message of the four history codes (CHAT_MESSAGE_SENT,
// ICQ_MESSAGE, CHAT_URL_SENT, ICQ_URL) with "TEXT", "URL", "uin", "own_uin"
// and "time"; a received text marked "UTF8" (bool) is kept behind
// kUtf8TextMark. False for any other code.
bool MakeChatEntry(const BMessage* message, chatEntry* entry);

// One decoded file record. The views point into the reader's buffer and stay
// valid until its next call.
struct HistoryRecord {
    int32 time = 0;
    int32 kind = 0;
    std::string_view url;
    std::string_view text;
};

// Reads the records of a history file through a buffer. A record cut short at
// the end, or a length that is negative, runs past the end of the file or
// exceeds kMaxFieldLength, ends the reading; records of an unknown kind are
// skipped.
class HistoryFileReader {
public:
    // Reads `file` from its current position.
    explicit HistoryFileReader(BFile* file);

    bool NextRecord(HistoryRecord* record);

    // Moves to just after the next "::"; false at the end of the file.
    bool FindNextSeparator();
    // The offset in the file of the next byte the reader hands out.
    off_t Position() const { return fBufferStart + off_t(fPos); }

private:
    bool Refill();
    // Makes `count` bytes from the read position available in one piece.
    bool Ensure(size_t count) { return fLength - fPos >= count || Fill(count); }
    bool Fill(size_t count);
    int32 PeekInt32(size_t at) const {
        int32 value;
        memcpy(&value, fBuffer.data() + fPos + at, sizeof value);
        return value;
    }
    // Reads a length at `at` bytes past the read position and makes its
    // field available; false for a length that cannot be right.
    bool PeekField(size_t at, std::string_view* field);

    BFile* fFile;
    off_t fFileSize = 0;
    std::vector<char> fBuffer;
    size_t fPos = 0;
    size_t fLength = 0;
    off_t fBufferStart = 0;
};

class HistoryIO : public BLooper {
public:
    explicit HistoryIO(ZManager* manager);
    // The same without a manager: the settings store and the language table
    // are given directly (a null table gives the built-in error text).
    HistoryIO(ZPreferences* prefs, Locale* locale);

    void MessageReceived(BMessage* message) override;

    // Appends one record to the conversation's file, whole or not at all.
    status_t Write(const chatEntry& entry);
    // Why appends to the conversation's file fail since the last one that
    // worked; B_OK when they work. A change is told on standard error and to
    // the problem listener once.
    status_t WriteProblem(uint32 uin, uint32 ownUin);
    // Called on the writer's thread at each such change: (UIN, own UIN, status).
    using ProblemListener = std::function<void(uint32, uint32, status_t)>;
    void SetProblemListener(ProblemListener listener);
    // Posts every record of the conversation's file to `window` (what = the
    // kind, "time" int64, "TEXT", "URL", and "UTF8" true when the text is
    // UTF-8), then HISTORY_REPLAY_DONE. Runs on the caller's thread.
    void ReadAll(uint32 uin, uint32 ownUin, BLooper* window);
    // Replays the file to a function instead of a window; false when the
    // file cannot be opened.
    bool ReadRecords(uint32 uin, uint32 ownUin,
                     const std::function<void(const HistoryRecord&)>& receive);
    // Removes the conversation's file; no append is half done meanwhile.
    status_t DeleteFile(uint32 uin, uint32 ownUin);
    // Removes the file on the writer's thread once every record queued
    // before this call is written, so that none of them brings it back.
    void DeleteFileAfterQueued(uint32 uin, uint32 ownUin);
    // Replays only the records the file held before this run first appended
    // to it (all of them when it has not), oldest first.
    bool ReadEarlierRecords(uint32 uin, uint32 ownUin,
                            const std::function<void(const HistoryRecord&)>& receive);
    // The path of the conversation's file (empty without a settings store).
    std::string ConversationPath(uint32 uin, uint32 ownUin);

    // Advances `file` to just after the next record separator.
    static bool findNextMessage(BFile* file);

    // The record bytes of an entry, as Write appends them.
    static std::string EncodeRecord(const chatEntry& entry);

    // Longest URL or text a record may hold.
    static constexpr int32 kMaxFieldLength = 16 * 1024 * 1024;

    // Held while a conversation's file is appended, replayed or removed.
    BLocker& FileLock() { return fFileLock; }

private:
    ZPreferences* Prefs() const;
    const char* ErrorText() const;
    status_t OpenConversation(uint32 uin, uint32 ownUin, uint32 openMode, BFile* file,
                              std::string* folder);
    void ReportOpenError(const std::string& folder) const;
    void NoteWriteResult(const chatEntry& entry, status_t status);

    bool ReadRecordsBefore(uint32 uin, uint32 ownUin, bool earlierOnly,
                           const std::function<void(const HistoryRecord&)>& receive);

    BLocker fFileLock{"history_io_lock"};
    // Per conversation, the size its file had before this run's first append.
    std::map<std::pair<uint32, uint32>, off_t> fSizeBeforeRun;
    ZManager* fManager = nullptr;
    ZPreferences* fPrefs = nullptr;
    Locale* fLocale = nullptr;
    std::mutex fProblemsLock;
    std::map<std::pair<uint32, uint32>, status_t> fProblems; // (own UIN, UIN)
    ProblemListener fProblemListener;
};

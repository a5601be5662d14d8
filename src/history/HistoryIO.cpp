/*
 * Stores each conversation as a file of binary records and reads it back. Messages posted to the
 * looper become a chatEntry, which Write encodes and appends on the looper's thread; the replay
 * methods run on their caller's thread and decode through HistoryFileReader. fFileLock keeps
 * appending, reading and deleting apart and also guards fSizeBeforeRun, which separates this run's
 * records from earlier ones. Write failures are remembered per conversation under fProblemsLock, a
 * separate lock, so that asking about them does not wait for the disc.
 */
#include "HistoryIO.h"

#include <Autolock.h>
#include <Entry.h>
#include <Errors.h>
#include <Globals.h>
#include <Locale.h>
#include <Message.h>
#include <MiscStuff.h>
#include <Path.h>
#include <Prefs.h>
#include <ZManager.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kReadBufferSize = 32 * 1024;
constexpr const char* kSeparator = "\n::";
constexpr const char* kDefaultOpenError = "Error opening file";
// Asks the writer to remove a conversation's file in its turn ("uin", "own_uin").
constexpr uint32 kDeleteQueued = 'hDlQ';

// Copies the integer's bytes as they lie in memory, which is how PeekInt32 reads them back.
void AppendInt32(std::string& out, int32 value) {
    char bytes[sizeof value];
    memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

bool IsUrlKind(int32 kind) {
    return kind == int32(HISTORY_RECORD_SENT_URL) || kind == int32(HISTORY_RECORD_RECEIVED_URL);
}

// A range check is enough because the kinds run from 0 to 3 without a gap.
bool IsKnownKind(int32 kind) {
    return kind >= int32(HISTORY_RECORD_SENT_MESSAGE) && kind <= int32(HISTORY_RECORD_RECEIVED_URL);
}

bool KindForCode(uint32 what, int32* kind) {
    switch (what) {
    case CHAT_MESSAGE_SENT:
        *kind = HISTORY_RECORD_SENT_MESSAGE;
        return true;
    case ICQ_MESSAGE:
        *kind = HISTORY_RECORD_RECEIVED_MESSAGE;
        return true;
    case CHAT_URL_SENT:
        *kind = HISTORY_RECORD_SENT_URL;
        return true;
    case ICQ_URL:
        *kind = HISTORY_RECORD_RECEIVED_URL;
        return true;
    default:
        return false;
    }
}

std::string FolderName(uint32 ownUin) {
    char folder[B_FILE_NAME_LENGTH];
    MakeFilenameFromUIN(folder, ownUin, "history");
    return folder;
}

} // namespace

bool StoredTextIsUtf8(int32 kind, std::string_view* text) {
    // The size less one leaves out the terminating zero, so three bytes are compared and removed.
    // The mark is taken off whatever the kind; the kind decides only when there is none.
    if (text->substr(0, sizeof kUtf8TextMark - 1) == kUtf8TextMark) {
        text->remove_prefix(sizeof kUtf8TextMark - 1);
        return true;
    }
    return kind == int32(HISTORY_RECORD_SENT_MESSAGE) || kind == int32(HISTORY_RECORD_SENT_URL);
}

bool MakeChatEntry(const BMessage* message, chatEntry* entry) {
    int32 kind = 0;
    if (!message || !KindForCode(message->what, &kind)) {
        return false;
    }
    *entry = chatEntry();
    entry->kind = kind;
    const char* text = nullptr;
    if (message->FindString("TEXT", &text) == B_OK) {
        entry->text = text;
    }
    bool utf8 = false;
    const bool received = kind == int32(HISTORY_RECORD_RECEIVED_MESSAGE) ||
                          kind == int32(HISTORY_RECORD_RECEIVED_URL);
    // Sent texts need no mark, since StoredTextIsUtf8 takes them as UTF-8 by their kind.
    if (received && message->FindBool("UTF8", &utf8) == B_OK && utf8) {
        entry->text.Prepend(kUtf8TextMark);
    }
    message->FindBool("OFFLINE", &entry->offline);
    const char* url = nullptr;
    if (IsUrlKind(kind) && message->FindString("URL", &url) == B_OK) {
        entry->url = url;
    }
    int32 uin = 0;
    int32 ownUin = 0;
    int64 time = 0;
    message->FindInt32("uin", &uin);
    message->FindInt32("own_uin", &ownUin);
    message->FindInt64("time", &time);
    entry->uin = uint32(uin);
    entry->ownUin = uint32(ownUin);
    // Seconds since 1970 cut to their low 32 bits.
    entry->time = int32(uint32(uint64(time)));
    return true;
}

// ---- HistoryFileReader

HistoryFileReader::HistoryFileReader(BFile* file) : fFile(file), fBuffer(kReadBufferSize) {
    const off_t position = file ? file->Position() : 0;
    fBufferStart = position > 0 ? position : 0;
    // If the size cannot be had it counts as 0. PeekField then refuses every length, so NextRecord
    // gives no records.
    if (!file || file->GetSize(&fFileSize) != B_OK) {
        fFileSize = 0;
    }
}

// Drops the whole buffer, so it may be called only when everything in it has been consumed (fPos
// == fLength). Adding the old length to fBufferStart keeps Position() correct, also at the end of
// the file.
bool HistoryFileReader::Refill() {
    fBufferStart += off_t(fLength);
    fPos = 0;
    fLength = 0;
    if (!fFile) {
        return false;
    }
    const ssize_t read = fFile->Read(fBuffer.data(), fBuffer.size());
    if (read > 0) {
        fLength = size_t(read);
    }
    return fLength > 0;
}

// Looks for the two colons alone and does not ask for the newline before them. In "a:b::" the
// first colon is followed by "b", so both are passed over, and the search ends at offset 5, just
// after the pair.
bool HistoryFileReader::FindNextSeparator() {
    for (;;) {
        if (fPos == fLength && !Refill()) {
            return false;
        }
        const void* colon = memchr(fBuffer.data() + fPos, ':', fLength - fPos);
        if (!colon) {
            fPos = fLength;
            continue;
        }
        fPos = size_t(static_cast<const char*>(colon) - fBuffer.data()) + 1;
        // The first colon may be the last byte in the buffer. The next block is loaded here so
        // that a pair split between two reads is still found.
        if (fPos == fLength && !Refill()) {
            return false;
        }
        // A second colon starts a record; any other byte is passed over.
        if (fBuffer[fPos++] == ':') {
            return true;
        }
    }
}

// Makes earlier views into the buffer invalid, as the bytes move and the buffer may be
// reallocated. fBufferStart + fPos stays the same, so Position() does not change.
bool HistoryFileReader::Fill(size_t count) {
    // Move what is left to the front and read behind it.
    const size_t left = fLength - fPos;
    memmove(fBuffer.data(), fBuffer.data() + fPos, left);
    fBufferStart += off_t(fPos);
    fPos = 0;
    fLength = left;
    // A field larger than the buffer makes it grow. The unread bytes are already at the front, and
    // resize keeps them.
    if (count > fBuffer.size()) {
        fBuffer.resize(count);
    }
    // Asks for as much as the buffer can take, not just `count`, so that the following small
    // records usually need no read of their own. A read may return less than asked, hence the
    // loop.
    while (fLength < count) {
        const ssize_t read =
            fFile ? fFile->Read(fBuffer.data() + fLength, fBuffer.size() - fLength) : 0;
        if (read <= 0) {
            return false;
        }
        fLength += size_t(read);
    }
    return true;
}

// Does not advance the read position; `at` counts from it. For a plain message `at` is 8: the
// length lies in bytes 8 to 11 and the text starts at 12.
bool HistoryFileReader::PeekField(size_t at, std::string_view* field) {
    if (!Ensure(at + sizeof(int32))) {
        return false;
    }
    const int32 length = PeekInt32(at);
    const off_t fieldStart = Position() + off_t(at + sizeof(int32));
    // Checked before anything is allocated or read.
    if (length < 0 || length > HistoryIO::kMaxFieldLength || length > fFileSize - fieldStart) {
        return false;
    }
    const size_t start = at + sizeof(int32);
    if (!Ensure(start + size_t(length))) {
        return false;
    }
    *field = std::string_view(fBuffer.data() + fPos + start, size_t(length));
    return true;
}

// Decodes the next record of a known kind and leaves the position just after it. With the text
// "Hi", `at` goes from 8 past the length and the text to 14, so a record takes 17 bytes including
// its separator. False ends the reading for good, be it the end of the file or a length that
// PeekField refused.
bool HistoryFileReader::NextRecord(HistoryRecord* record) {
    for (;;) {
        // Records written by this program follow each other directly; the
        // short cut gives what the byte search would.
        if (fLength - fPos >= 3 && memcmp(fBuffer.data() + fPos, kSeparator, 3) == 0) {
            fPos += 3;
        } else if (!FindNextSeparator()) {
            return false;
        }
        if (!Ensure(2 * sizeof(int32))) {
            return false;
        }
        const int32 time = PeekInt32(0);
        const int32 kind = PeekInt32(sizeof(int32));
        if (!IsKnownKind(kind)) {
            // The layout of an unknown kind is not known, so its body cannot be jumped over; the
            // search for the next "::" goes on right after the kind.
            fPos += 2 * sizeof(int32);
            continue;
        }
        // The whole record is made available before any part of it is handed
        // out, so the URL's view survives the text's read.
        size_t at = 2 * sizeof(int32);
        std::string_view url;
        if (IsUrlKind(kind)) {
            if (!PeekField(at, &url)) {
                return false;
            }
            at += sizeof(int32) + url.size();
        }
        std::string_view text;
        if (!PeekField(at, &text)) {
            return false;
        }
        at += sizeof(int32) + text.size();
        if (IsUrlKind(kind)) {
            // Ensure may have moved the buffer while the text was read.
            url = std::string_view(fBuffer.data() + fPos + 2 * sizeof(int32) + sizeof(int32),
                                   url.size());
        }
        // `at` is now the end of the record, so the text begins its own length before it.
        text = std::string_view(fBuffer.data() + fPos + at - text.size(), text.size());
        // Moving the position leaves the bytes in place, so both views hold until the next call.
        fPos += at;
        record->time = time;
        record->kind = kind;
        record->url = url;
        record->text = text;
        return true;
    }
}

// ---- HistoryIO

HistoryIO::HistoryIO(ZManager* manager)
    : BLooper("History", B_NORMAL_PRIORITY, 100), fManager(manager) {
    // MessageReceived can run on the looper's thread from here on, so the members must be set up
    // before this call.
    Run();
}

HistoryIO::HistoryIO(ZPreferences* prefs, Locale* locale)
    : BLooper("History", B_NORMAL_PRIORITY, 100), fPrefs(prefs), fLocale(locale) {
    Run();
}

ZPreferences* HistoryIO::Prefs() const {
    // The manager builds the settings store after the history, so it is
    // looked up at each use.
    return fManager ? fManager->prefs : fPrefs;
}

const char* HistoryIO::ErrorText() const {
    Locale* locale = fManager ? fManager->locale : fLocale;
    return locale ? locale->FindString("text190") : kDefaultOpenError;
}

void HistoryIO::ReportOpenError(const std::string& folder) const {
    fprintf(stderr, "%s %s\n", ErrorText(), folder.c_str());
}

// Sets `folder` before anything can fail, because callers name it in their error report. Without a
// settings store the result is B_NO_INIT.
status_t HistoryIO::OpenConversation(uint32 uin, uint32 ownUin, uint32 openMode, BFile* file,
                                     std::string* folder) {
    *folder = FolderName(ownUin);
    ZPreferences* prefs = Prefs();
    if (!prefs) {
        return B_NO_INIT;
    }
    const std::string name = std::to_string(uin);
    status_t status = prefs->FindConfigFile(folder->c_str(), name.c_str(), file, openMode);
    return status == B_OK ? file->InitCheck() : status;
}

void HistoryIO::MessageReceived(BMessage* message) {
    if (message->what == kDeleteQueued) {
        // UINs travel as int32 and are cast back. 3000000000 is sent as -1294967296 and becomes
        // 3000000000 again.
        int32 uin = 0;
        int32 ownUin = 0;
        message->FindInt32("uin", &uin);
        message->FindInt32("own_uin", &ownUin);
        DeleteFile(uint32(uin), uint32(ownUin));
        return;
    }
    chatEntry entry;
    if (MakeChatEntry(message, &entry)) {
        NoteWriteResult(entry, Write(entry));
        return;
    }
    BLooper::MessageReceived(message);
}

// The lengths count bytes, and a received text's UTF-8 mark is part of its length. The reserve
// allows for the separator and four integers: time, kind and two lengths. Any change to the order
// here must be matched in NextRecord.
std::string HistoryIO::EncodeRecord(const chatEntry& entry) {
    std::string record;
    record.reserve(3 + 4 * 4 + size_t(entry.url.Length()) + size_t(entry.text.Length()));
    record.append(kSeparator, 3);
    AppendInt32(record, entry.time);
    AppendInt32(record, entry.kind);
    if (IsUrlKind(entry.kind)) {
        AppendInt32(record, entry.url.Length());
        record.append(entry.url.String(), size_t(entry.url.Length()));
    }
    AppendInt32(record, entry.text.Length());
    record.append(entry.text.String(), size_t(entry.text.Length()));
    return record;
}

status_t HistoryIO::Write(const chatEntry& entry) {
    // The same limit as in PeekField. A longer field would make the reader stop at this record and
    // lose all that follow it.
    if (entry.text.Length() > kMaxFieldLength || entry.url.Length() > kMaxFieldLength) {
        fprintf(stderr, "history record of %d bytes not written\n",
                int(entry.text.Length() + entry.url.Length()));
        return B_BAD_VALUE;
    }
    BAutolock lock(fFileLock);
    BFile file;
    std::string folder;
    status_t status = OpenConversation(
        entry.uin, entry.ownUin, B_WRITE_ONLY | B_CREATE_FILE | B_OPEN_AT_END, &file, &folder);
    if (status != B_OK) {
        ReportOpenError(folder);
        return status;
    }
    const std::string record = EncodeRecord(entry);
    off_t sizeBefore = 0;
    file.GetSize(&sizeBefore);
    // emplace leaves an existing value alone, so the size from before the first append stays. If
    // the file had 170 bytes and the first record brings it to 187, the second append offers 187
    // and 170 is kept. The key is contact UIN first, unlike in fProblems.
    fSizeBeforeRun.emplace(std::make_pair(entry.uin, entry.ownUin), sizeBefore);
    size_t written = 0;
    // One Write call may take only part of the bytes, so the rest is offered again. A result of 0
    // counts as an I/O error, as the loop would otherwise never end.
    while (written < record.size()) {
        const ssize_t result = file.Write(record.data() + written, record.size() - written);
        if (result <= 0) {
            status = result < 0 ? status_t(result) : B_IO_ERROR;
            break;
        }
        written += size_t(result);
    }
    // The loop leaves bytes over only through its break, so `status` holds an error here.
    if (written != record.size()) {
        // A torn record never stays behind (a full disc, for example).
        file.SetSize(sizeBefore);
        return status;
    }
    return B_OK;
}

// A notification already under way works on its own copy, so the former listener may still be
// called once after this returns.
void HistoryIO::SetProblemListener(ProblemListener listener) {
    std::lock_guard<std::mutex> guard(fProblemsLock);
    fProblemListener = std::move(listener);
}

status_t HistoryIO::WriteProblem(uint32 uin, uint32 ownUin) {
    std::lock_guard<std::mutex> guard(fProblemsLock);
    auto found = fProblems.find({ownUin, uin});
    return found == fProblems.end() ? B_OK : found->second;
}

// Only a change is told: a full disc does not fill standard error or the
// chat window with one line per message.
void HistoryIO::NoteWriteResult(const chatEntry& entry, status_t status) {
    {
        std::lock_guard<std::mutex> guard(fProblemsLock);
        const auto key = std::make_pair(entry.ownUin, entry.uin);
        const bool failing = fProblems.count(key) > 0;
        // Returns when the conversation was failing and still is, or was working and still is. A
        // different error during a failing spell is therefore not told, and WriteProblem goes on
        // giving the first one.
        if ((status != B_OK) == failing) {
            return;
        }
        if (status != B_OK) {
            fProblems[key] = status;
        } else {
            fProblems.erase(key);
        }
    }
    const std::string file = FolderName(entry.ownUin) + "/" + std::to_string(entry.uin);
    if (status != B_OK) {
        fprintf(stderr, "History not saved to %s: %s\n", file.c_str(), status_text(status));
    } else {
        fprintf(stderr, "History saved to %s again\n", file.c_str());
    }
    ProblemListener listener;
    {
        // The listener is copied under the lock but called without it. std::mutex is not
        // recursive, so a listener that called WriteProblem or SetProblemListener with the lock
        // held would deadlock.
        std::lock_guard<std::mutex> guard(fProblemsLock);
        listener = fProblemListener;
    }
    if (listener) {
        listener(entry.uin, entry.ownUin, status);
    }
}

bool HistoryIO::ReadRecords(uint32 uin, uint32 ownUin,
                            const std::function<void(const HistoryRecord&)>& receive) {
    return ReadRecordsBefore(uin, ownUin, false, receive);
}

bool HistoryIO::ReadEarlierRecords(uint32 uin, uint32 ownUin,
                                   const std::function<void(const HistoryRecord&)>& receive) {
    return ReadRecordsBefore(uin, ownUin, true, receive);
}

// Holds the file lock for the whole replay, including the calls to `receive`, so a slow receiver
// delays the writer's appends. An `end` of -1 means no limit: either all records are wanted or
// this run has not appended to the file.
bool HistoryIO::ReadRecordsBefore(uint32 uin, uint32 ownUin, bool earlierOnly,
                                  const std::function<void(const HistoryRecord&)>& receive) {
    BAutolock lock(fFileLock);
    off_t end = -1;
    if (earlierOnly) {
        const auto found = fSizeBeforeRun.find(std::make_pair(uin, ownUin));
        if (found != fSizeBeforeRun.end()) {
            end = found->second;
        }
    }
    BFile file;
    std::string folder;
    if (OpenConversation(uin, ownUin, B_READ_ONLY, &file, &folder) != B_OK) {
        ReportOpenError(folder);
        return false;
    }
    HistoryFileReader reader(&file);
    HistoryRecord record;
    // Position() is the end of the record just read. With `end` at 170, a record that finishes at
    // 170 is still handed out and one that finishes at 187 stops the loop.
    while (reader.NextRecord(&record)) {
        // A record that ends past where this run began appending is this run's.
        if (end >= 0 && reader.Position() > end) {
            break;
        }
        receive(record);
    }
    return true;
}

// The messages carry the bare kind, 0 to 3, as their code, unlike those of History::ReadAll, which
// carry the replay codes.
void HistoryIO::ReadAll(uint32 uin, uint32 ownUin, BLooper* window) {
    ReadRecords(uin, ownUin, [window](const HistoryRecord& record) {
        if (!window) {
            return;
        }
        BMessage message(uint32(record.kind));
        message.AddInt64("time", int64(record.time));
        // StoredTextIsUtf8 shortens the view it is given, so it works on a copy of the record's
        // view.
        std::string_view text = record.text;
        if (StoredTextIsUtf8(record.kind, &text)) {
            message.AddBool("UTF8", true);
        }
        // The views have no terminating zero, so they are copied into strings before being passed
        // as C strings.
        message.AddString("TEXT", std::string(text).c_str());
        message.AddString("URL", std::string(record.url).c_str());
        window->PostMessage(&message);
    });
    // Sent even when the file could not be opened, so a window waiting for the end of the replay
    // gets it either way.
    if (window) {
        window->PostMessage(HISTORY_REPLAY_DONE);
    }
}

// Uses the same folder and file names as OpenConversation; the two must stay in step, or
// DeleteFile would look for another file than the one written.
std::string HistoryIO::ConversationPath(uint32 uin, uint32 ownUin) {
    ZPreferences* prefs = Prefs();
    if (!prefs) {
        return {};
    }
    BPath path = prefs->SettingDir();
    if (path.InitCheck() != B_OK) {
        return {};
    }
    path.Append(FolderName(ownUin).c_str());
    path.Append(std::to_string(uin).c_str());
    return path.Path() ? path.Path() : "";
}

// The stored size of 0 outlasts later appends, because Write's emplace does not replace it.
// ReadEarlierRecords then hands out nothing, even once new records are written. A conversation
// without a file gives B_ENTRY_NOT_FOUND.
status_t HistoryIO::DeleteFile(uint32 uin, uint32 ownUin) {
    BAutolock lock(fFileLock);
    const std::string path = ConversationPath(uin, ownUin);
    if (path.empty()) {
        return B_NO_INIT;
    }
    // Nothing of the conversation is on disc now, so nothing is from before this run.
    fSizeBeforeRun[std::make_pair(uin, ownUin)] = 0;
    BEntry entry(path.c_str());
    return entry.Exists() ? entry.Remove() : B_ENTRY_NOT_FOUND;
}

void HistoryIO::DeleteFileAfterQueued(uint32 uin, uint32 ownUin) {
    BMessage request(kDeleteQueued);
    request.AddInt32("uin", int32(uin));
    request.AddInt32("own_uin", int32(ownUin));
    PostMessage(&request);
}

// The reader fetches a whole block ahead, which leaves the file's own position too far on; the
// seek puts it back to just after the separator, or to the end if there is none. `file` must not
// be null.
bool HistoryIO::findNextMessage(BFile* file) {
    HistoryFileReader reader(file);
    const bool found = reader.FindNextSeparator();
    file->Seek(reader.Position(), SEEK_SET);
    return found;
}

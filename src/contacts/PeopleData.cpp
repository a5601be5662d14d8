/*
 * Fills, changes and saves a contact list in memory and keeps an outline view in step with it.
 * Loading passes lines of the user's file through ParseLine to AddPerson, which stores a record in
 * order and by UIN, then hangs its row under a group. Later changes find the record by UIN, alter
 * its row and in some cases rewrite the whole file through FormatLine. Overloads taking a UIN hold
 * the list's lock and call those taking a record, which lock it again on the same thread.
 * SetProgramUser comes first: until it names a file, Load and Save do nothing.
 */
#include "PeopleData.h"

// The application kit's definitions come before the storage kit's.
#include <AppDefs.h>

#include <AtomicFileWriter.h>
#include <Autolock.h>
#include <Debug.h>
#include <Font.h>
#include <Looper.h>
#include <Message.h>
#include <OutlineListView.h>
#include <View.h>
#include <Window.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "Globals.h"
#include "Locale.h"
#include "Prefs.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "classSoundMaster.h"
#include "protoICQ.h"

namespace {

// One byte less than the line buffer in Load.
constexpr size_t kMaxLine = 511;
// Applied separately to the key before the tab and to the name after it, in bytes rather than
// characters.
constexpr size_t kMaxPart = 127;
constexpr rgb_color kSelectionColor = {222, 219, 222, 255};
constexpr rgb_color kWhite = {255, 255, 255, 255};
constexpr rgb_color kBlack = {0, 0, 0, 255};
constexpr rgb_color kOfflineText = {90, 90, 90, 255};
constexpr rgb_color kRedText = {255, 0, 0, 255};
constexpr rgb_color kGroupText = {0, 77, 77, 255};

// At most `limit` bytes of the text, never ending inside a UTF-8 character.
size_t CutLength(const char* text, size_t length, size_t limit) {
    if (length <= limit) {
        return length;
    }
    // text[cut] is the first byte left out; if it continues a character, the cut moves back to
    // that character's lead byte. With the bytes 61 C3 A9 and a limit of 2, A9 is a continuation
    // byte, so the result is 1 and the whole two-byte character goes.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return cut;
}

// The decimal number at the start of text (digits only); 0 when there is none
// or when it does not fit a UIN.
uint32 ParseUin(const char* text, size_t length) {
    // The sum is 64 bits wide and checked after each digit, so it cannot wrap before the test.
    // "4294967296" reaches 4294967296, one above the largest uint32, and gives 0; "123abc" stops
    // at the letter and gives 123.
    uint64 value = 0;
    for (size_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64>(text[i] - '0');
        if (value > UINT32_MAX) {
            return 0;
        }
    }
    return static_cast<uint32>(value);
}

// Falls back to an empty string, so group rows can be built without a manager or a locale.
const char* LocaleText(ZManager* manager, const char* key) {
    return manager && manager->locale ? manager->locale->FindString(key) : "";
}

// Holds the list's window while rows change; a list not in a window needs no lock.
class WindowLock {
public:
    explicit WindowLock(BOutlineListView* list)
        : window(list ? list->Window() : nullptr), locked(window && window->Lock()) {}
    ~WindowLock() {
        if (locked) {
            window->Unlock();
        }
    }
    // A copy would unlock the window a second time.
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;

private:
    // Must stay declared before `locked`: members are initialised in this order, and `locked` is
    // worked out from `window`.
    BWindow* window;
    bool locked;
};

// Leaves the high color set to the fill color, so callers choose their text color afterwards. The
// low color matches what lies behind the text because glyph edges are smoothed against it. A row
// neither selected nor drawn completely keeps its present background.
void FillBackground(BView* owner, BRect frame, bool selected, bool complete) {
    if (selected) {
        owner->SetHighColor(kSelectionColor);
        owner->SetLowColor(kSelectionColor);
        owner->FillRect(frame);
    } else if (complete) {
        owner->SetHighColor(owner->ViewColor());
        owner->SetLowColor(kWhite);
        owner->FillRect(frame);
    }
}

} // namespace

// ---- PeopleItem ------------------------------------------------------------------------

PeopleItem::PeopleItem(uint32 uin, const char* nick, ICQStatus status, uint32 encoding, bool notify,
                       ZManager* manager)
    : BListItem(0, true), uin(uin), nick(nick ? nick : ""), status(status), encoding(encoding),
      onlineNotify(notify), itemLock(new BLocker("item_lock")), manager(manager) {
    // Formatted once and kept, so GetDisplayName can return a pointer into the row instead of to a
    // temporary.
    uinText.SetToFormat("%u", uin);
}

PeopleItem::~PeopleItem() {
    delete itemLock;
}

// The default is looked up on each call, so a contact that follows it picks up a changed default
// at once. Without a manager the marker value itself comes back.
uint32 PeopleItem::GetEncoding() const {
    if (encoding == kFollowDefaultEncoding && manager) {
        return manager->defaultEncoding;
    }
    return encoding;
}

// Takes no lock itself. The pointer leads into the row's own strings, so a caller that may race
// with SetNick holds ItemLock while using it, or copies the text under that lock as FormatLine
// does.
const char* PeopleItem::GetDisplayName() const {
    return nick.IsEmpty() ? uinText.String() : nick.String();
}

// Null is stored as an empty nickname, which makes the row show its UIN again.
void PeopleItem::SetNick(const char* value) {
    BAutolock guard(itemLock);
    nick = value ? value : "";
}

// Contact rows sit 10 pixels left of where the outline places them; the icon
// (none for invisible, offline and reconnecting) comes before the name, which
// moves left when there is no icon.
void PeopleItem::DrawItem(BView* owner, BRect frame, bool complete) {
    frame.left -= 10;
    // The font belongs to the view all rows draw in; it is put back at the end, or one bold row
    // would affect the following ones.
    BFont remembered;
    owner->GetFont(&remembered);
    BFont font(remembered);

    FillBackground(owner, frame, IsSelected(), complete);
    if (status == ICQ_STATUS_OFFLINE) {
        owner->SetHighColor(kOfflineText);
    } else if (status == ICQ_STATUS_RED) {
        owner->SetHighColor(kRedText);
    } else {
        owner->SetHighColor(kBlack);
    }

    // The index is checked against the array bounds because a status without an icon must not read
    // outside statusBitmaps.
    const int index = StatusC(status);
    BBitmap* icon = manager && index >= 0 && index < kStatusBitmapCount
                        ? manager->statusBitmaps[index]
                        : nullptr;
    if (icon) {
        // Confines alpha drawing to the icon. PopState also restores the pen position, so the pen
        // is moved for the text only after it. With a frame that starts at 30, left becomes 20,
        // the icon goes to 23 and the name to 39; without an icon the name starts at 24.
        owner->PushState();
        owner->SetDrawingMode(B_OP_ALPHA);
        owner->DrawBitmap(icon, BPoint(frame.left + 3, frame.top + 4));
        owner->PopState();
        owner->MovePenTo(frame.left + 19, frame.bottom - 2);
    } else {
        owner->MovePenTo(frame.left + 4, frame.bottom - 2);
    }

    if (gotNewMessage) {
        font.SetFace(B_BOLD_FACE);
    }
    owner->SetFont(&font);
    {
        // Keeps SetNick on another thread from replacing the string while it is being drawn.
        BAutolock guard(itemLock);
        owner->DrawString(GetDisplayName());
    }
    owner->SetFont(&remembered);
    owner->SetLowColor(kWhite);
    owner->SetHighColor(kBlack);
}

// ---- GroupItem ---------------------------------------------------------------------------

GroupItem::GroupItem(const char* title) : BListItem(0, true), title(title ? title : "") {}

GroupItem::~GroupItem() = default;

void GroupItem::DrawItem(BView* owner, BRect frame, bool complete) {
    BFont remembered;
    owner->GetFont(&remembered);
    BFont font(remembered);
    font.SetFace(B_BOLD_FACE);

    FillBackground(owner, frame, IsSelected(), complete);
    owner->SetHighColor(kGroupText);
    owner->SetFont(&font);
    owner->MovePenTo(frame.left + 4, frame.bottom - 2);
    if (!title.IsEmpty()) {
        owner->DrawString(title.String());
    }
    owner->SetFont(&remembered);
    owner->SetLowColor(kWhite);
}

// ---- PeopleList ----------------------------------------------------------------------------

bool global_find(PersonInfo* record, void* uin) {
    // `uin` must point to a uint32; RemovePerson passes the address of a local copy.
    return record && record->uin == *static_cast<uint32*>(uin);
}

PeopleList::PeopleList(ZManager* manager)
    : records(new PList<PersonInfo>(30)), lock(new BLocker("people_lock")), manager(manager) {
    PRINT(("PeopleList::PeopleList\n"));
}

// The view is emptied first because it holds plain pointers to the rows: MakeEmpty does not delete
// them, and the view outlives this model. Only then are the rows and titles deleted.
PeopleList::~PeopleList() {
    {
        BAutolock guard(lock);
        if (displayList) {
            WindowLock window(displayList);
            displayList->MakeEmpty();
        }
        DeleteRecords();
        DeleteGroups();
    }
    delete records;
    delete lock;
}

// Overwrites both pointers, so earlier groups must have gone through DeleteGroups first. The
// caller holds the window's lock. The order of the two AddItem calls puts the online group on top.
void PeopleList::MakeGroups() {
    onlineGroup = new GroupItem(LocaleText(manager, "label170"));
    offlineGroup = new GroupItem(LocaleText(manager, "label171"));
    if (displayList) {
        displayList->AddItem(onlineGroup);
        displayList->AddItem(offlineGroup);
    }
}

// The titles must already be out of the view, which would otherwise keep pointers to deleted rows.
void PeopleList::DeleteGroups() {
    delete onlineGroup;
    delete offlineGroup;
    onlineGroup = nullptr;
    offlineGroup = nullptr;
}

// Deletes each row along with its record and clears the index too, since both containers point to
// the same records. Callers empty the view beforehand.
void PeopleList::DeleteRecords() {
    for (int32 i = 0; i < records->CountItems(); ++i) {
        PersonInfo* record = records->ItemAt(i);
        delete record->item;
        delete record;
    }
    records->MakeEmpty();
    byUin.clear();
}

// Moves the existing rows to another view without touching the contacts. Null only detaches them:
// the records stay, and a later call with a view attaches them all again, grouped by their current
// status.
void PeopleList::SetDisplayList(BOutlineListView* view) {
    BAutolock guard(lock);
    if (displayList) {
        WindowLock window(displayList);
        displayList->MakeEmpty();
    }
    DeleteGroups();
    displayList = view;
    if (!displayList) {
        return;
    }
    {
        WindowLock window(displayList);
        MakeGroups();
    }
    for (int32 i = 0; i < records->CountItems(); ++i) {
        Attach(records->ItemAt(i));
    }
}

// Without a view the record simply stays in the model; SetDisplayList attaches it later. AddUnder
// places the row one level below its group, so the groups must exist by then.
void PeopleList::Attach(PersonInfo* record) {
    PRINT(("PeopleList::Attach\n"));
    BAutolock guard(lock);
    if (!displayList || !record) {
        return;
    }
    WindowLock window(displayList);
    GroupItem* group = record->item->GetStatus() == ICQ_STATUS_OFFLINE ? offlineGroup : onlineGroup;
    displayList->AddUnder(record->item, group);
}

// The lock is held over the whole switch, so other threads never see one user's number with
// another's contacts. Reset has to come first because it clears the number and file name set here.
// It drops the old contacts without saving them.
void PeopleList::SetProgramUser(uint32 uin) {
    BAutolock guard(lock);
    Reset();
    programUser = uin;
    MakeFilenameFromUIN(fileName, uin, "user");
    Load();
}

uint32 PeopleList::ProgramUser() {
    BAutolock guard(lock);
    return programUser;
}

void PeopleList::Reset() {
    BAutolock guard(lock);
    // Rows leave the view before DeleteRecords frees them below. Fresh groups are made at once so
    // that AddPerson and Attach have a parent row again.
    if (displayList) {
        WindowLock window(displayList);
        displayList->MakeEmpty();
        DeleteGroups();
        MakeGroups();
    }
    programUser = 0;
    // With no name FilePath returns an empty path, so a Save after the reset does nothing instead
    // of writing the emptied list over the user's file.
    fileName[0] = '\0';
    arrivals.clear();
    DeleteRecords();
}

// An empty result is the signal for "nowhere to read or write": no user set, no preferences, or a
// settings folder that cannot be resolved.
std::string PeopleList::FilePath() {
    BAutolock guard(lock);
    if (fileName[0] == '\0' || !manager || !manager->prefs) {
        return std::string();
    }
    const BPath folder = manager->prefs->SettingDir();
    if (folder.InitCheck() != B_OK || !folder.Path() || !*folder.Path()) {
        return std::string();
    }
    return std::string(folder.Path()) + "/" + fileName;
}

// Lines are read in pieces of at most kMaxLine bytes; the rest of a longer
// line is skipped, so no line of the file can make the reader grow.
void PeopleList::Load() {
    BAutolock guard(lock);
    const std::string path = FilePath();
    FILE* file = path.empty() ? nullptr : fopen(path.c_str(), "rb");
    if (!file) {
        return;
    }
    char line[kMaxLine + 1];
    size_t length = 0;
    bool skipping = false;
    bool anyByte = false;
    int32 contacts = 0;
    // `c` is an int so that a byte of value 255 stays distinct from EOF. The end test sits inside
    // the loop so that a last line without a line feed is still parsed.
    for (int c = fgetc(file);; c = fgetc(file)) {
        anyByte = anyByte || c != EOF;
        if (c == EOF || c == '\n') {
            if (!skipping && length > 0) {
                contacts += ParseLine(line, length) ? 1 : 0;
            }
            length = 0;
            skipping = false;
            if (c == EOF) {
                break;
            }
        } else if (!skipping) {
            line[length++] = static_cast<char>(c);
            // At 511 bytes the piece is parsed at once and the rest up to the line feed is
            // dropped. `skipping` also stops the line feed from parsing the same line twice.
            skipping = length == kMaxLine;
            if (skipping) {
                contacts += ParseLine(line, length) ? 1 : 0;
            }
        }
    }
    fclose(file);
    // An empty file is a valid empty list and is not copied; only bytes that yield no contact
    // count as damage.
    if (anyByte && contacts == 0) {
        KeepDamagedCopy(path);
    }
    Debug();
}

// A contacts file with bytes in it but not one contact is not what this
// program wrote; before the next save replaces it, a copy is kept beside it
// ("damaged-" and its name), so whatever it held can still be looked at.
void PeopleList::KeepDamagedCopy(const std::string& path) {
    // The prefix goes on the file name, not the folder: "/settings/user-5" becomes
    // "/settings/damaged-user-5". An earlier copy of that name is overwritten.
    const size_t slash = path.rfind('/');
    const std::string copy = path.substr(0, slash + 1) + "damaged-" + path.substr(slash + 1);
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Closing flushes the last bytes, so the check that follows also catches a write that fails
    // only then. Copying no bytes at all sets the stream's fail state as well.
    out.close();
    if (!out) {
        fprintf(stderr, "Could not keep a copy of the unreadable contact list %s\n", path.c_str());
        return;
    }
    fprintf(stderr, "The contact list %s holds no contact; a copy of it is kept as %s\n",
            path.c_str(), copy.c_str());
}

// A line is a letter, the UIN, a tab and the name. "a12345", a tab and "Bob" give encoding letter
// A, notify on, UIN 12345 and the name Bob. Without a tab the whole line is the key and the
// contact has no nickname. The text is not null-terminated, so each read is bounded by `length`.
bool PeopleList::ParseLine(const char* line, size_t length) {
    const char* tab = static_cast<const char*>(memchr(line, '\t', length));
    const size_t keyLength = CutLength(line, tab ? size_t(tab - line) : length, kMaxPart);
    std::string name;
    if (tab) {
        const char* start = tab + 1;
        const size_t rest = length - size_t(start - line);
        name.assign(start, CutLength(start, rest, kMaxPart));
    }
    char letter = keyLength > 0 ? line[0] : '\0';
    bool notify = false;
    if (letter >= 'a' && letter <= 'z') {
        notify = true;
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    const uint32 encoding = static_cast<uint32>(TranslateToEncoding(letter, manager));
    const uint32 uin = keyLength > 1 ? ParseUin(line + 1, keyLength - 1) : 0;
    // No contact has UIN 0: a line without a number is not a contact.
    if (uin == 0) {
        return false;
    }
    // Saving is off, since it would rewrite the file after each line while it is still being read.
    // The duplicate check keeps the first of two lines with one UIN; the second still counts as a
    // contact, so it does not make the file look damaged.
    AddPerson(uin, name.empty() ? nullptr : name.c_str(), ICQ_STATUS_OFFLINE, encoding, notify,
              false, true);
    return true;
}

// A line break inside a name would split its line in two (and make the second
// half read as a contact of its own), so it is written as a blank.
std::string PeopleList::FormatLine(PeopleItem* item) {
    const uint32 encoding = item->GetEncoding();
    char letter = encoding == kFollowDefaultEncoding ? 'Z' : TranslateFromEncoding(encoding);
    // The case of the letter carries the notify flag, and ParseLine turns it back: 'A' with notify
    // on is written as 'a'.
    if (item->GetOnlineNotify()) {
        letter = static_cast<char>(letter - 'A' + 'a');
    }
    std::string name;
    {
        // The name is copied under the row's lock, so the line is built from one consistent value.
        BAutolock guard(item->ItemLock());
        name = item->GetDisplayName();
    }
    for (char& c : name) {
        if (c == '\n') {
            c = ' ';
        }
    }
    // The longest key is a letter, ten digits, a tab and the terminator, 13 bytes.
    char key[16];
    snprintf(key, sizeof(key), "%c%u\t", letter, item->GetUIN());
    return key + name + "\n";
}

// Writes the complete list each time, in the order of the records. The model's lock is held
// throughout, so no contact can come or go halfway.
void PeopleList::Save() {
    BAutolock guard(lock);
    PRINT(("Save. ptr: %p\n", static_cast<void*>(this)));
    const std::string path = FilePath();
    if (path.empty()) {
        return;
    }
    zplatform::AtomicFileWriter writer(path.c_str());
    for (int32 i = 0; i < records->CountItems(); ++i) {
        PeopleItem* item = records->ItemAt(i)->item;
        PRINT(("global_save. uin: %u, name: %s, ptr: %p\n", item->GetUIN(), item->GetDisplayName(),
               static_cast<void*>(item)));
        writer.WriteString(FormatLine(item).c_str());
    }
    // Commit runs only when the writer is in order; otherwise its own error is the one reported.
    // Success is reported under the same key and path as failure.
    const status_t status = writer.InitCheck() == B_OK ? writer.Commit() : writer.InitCheck();
    if (status != B_OK) {
        fprintf(stderr, "Could not write the contact list %s: %s\n", path.c_str(),
                status_text(status));
        if (manager) {
            manager->ReportStorageFailure("text1302", path.c_str(), status);
        }
    } else if (manager) {
        manager->ReportStorageSuccess("text1302", path.c_str());
    }
    Debug();
}

// Returns null, changing nothing, when the check is on and the UIN is already present. The list
// owns the returned record.
PersonInfo* PeopleList::AddPerson(uint32 uin, const char* nick, ICQStatus status, uint32 encoding,
                                  bool notify, bool save, bool checkDuplicate) {
    BAutolock guard(lock);
    if (checkDuplicate && FindPerson(uin)) {
        return nullptr;
    }
    // A status that arrived before the row replaces only an offline one; any other status given by
    // the caller wins. The entry is erased in both cases because the contact now has a row.
    if (auto arrived = arrivals.find(uin); arrived != arrivals.end()) {
        if (status == ICQ_STATUS_OFFLINE) {
            status = arrived->second;
        }
        arrivals.erase(arrived);
    }
    auto* record =
        new PersonInfo{new PeopleItem(uin, nick, status, encoding, notify, manager), uin};
    records->AddItem(record);
    // emplace leaves an existing entry alone, so with two records of one UIN the first stays the
    // one that lookups find.
    byUin.emplace(uin, record);
    Attach(record);
    if (manager && manager->icq) {
        BMessage add(ICQ_ADD_CONTACT);
        // Message fields of this type are signed, so large UINs travel as negative numbers with
        // the same bits: 3000000000 is sent as -1294967296.
        add.AddInt32("UIN", static_cast<int32>(uin));
        // For the library's conversions of Unicode text.
        add.AddInt32("encoding", static_cast<int32>(encoding));
        manager->icq->PostMessage(&add);
    }
    if (save) {
        Save();
    }
    return record;
}

// The lock spans the lookup and the removal, so no other thread can delete the record in between.
// An unknown UIN gives null, which the other overload ignores.
void PeopleList::RemovePerson(uint32 uin, bool save) {
    BAutolock guard(lock);
    RemovePerson(FindPerson(uin), save);
}

void PeopleList::RemovePerson(PersonInfo* record, bool save) {
    BAutolock guard(lock);
    if (!Holds(record)) {
        return;
    }
    // The view must let go of the row before it is deleted below.
    if (displayList) {
        WindowLock window(displayList);
        displayList->RemoveItem(record->item);
    }
    // Has to precede the search for another record of this UIN, which could otherwise find the one
    // being deleted and index it again.
    records->RemoveItem(record);
    if (auto found = byUin.find(record->uin); found != byUin.end() && found->second == record) {
        byUin.erase(found);
        // Another record of the same UIN, if any, is found from now on.
        uint32 uin = record->uin;
        if (PersonInfo* other = records->FindItem(global_find, &uin)) {
            byUin.emplace(uin, other);
        }
    }
    delete record->item;
    delete record;
    if (save) {
        Save();
    }
}

// Status reports can come before the contact is added, so one for an unknown UIN is kept for
// AddPerson instead of being lost.
void PeopleList::SetPersonStatus(uint32 uin, ICQStatus status) {
    PRINT(("list::user( %u ) is logged in. status: %u\n", uin, unsigned(status)));
    BAutolock guard(lock);
    PersonInfo* record = FindPerson(uin);
    if (!record) {
        KeepArrival(uin, status);
        return;
    }
    SetPersonStatus(record, status);
}

// Bounded: reports for UINs that never get a row (strangers) must not pile up.
void PeopleList::KeepArrival(uint32 uin, ICQStatus status) {
    constexpr size_t kMostArrivals = 256;
    if (status == ICQ_STATUS_OFFLINE) {
        arrivals.erase(uin);
        return;
    }
    // When 256 UINs are waiting, a new one empties the map and is then its only entry. A new
    // status for a UIN already waiting just replaces the old one.
    if (arrivals.size() >= kMostArrivals && !arrivals.contains(uin)) {
        arrivals.clear();
    }
    arrivals[uin] = status;
}

void PeopleList::SetEveryoneOffline() {
    BAutolock guard(lock);
    // Done even without a view, so that a status from before the sign-off is not applied to a
    // contact added later.
    arrivals.clear();
    if (!displayList) {
        return;
    }
    WindowLock window(displayList);
    for (int32 i = 0; i < records->CountItems(); i++) {
        PeopleItem* item = records->ItemAt(i)->item;
        // Rows already offline keep their place in the group.
        if (item->GetStatus() == ICQ_STATUS_OFFLINE) {
            continue;
        }
        displayList->RemoveItem(item);
        displayList->AddUnder(item, offlineGroup);
        item->SetStatus(ICQ_STATUS_OFFLINE);
    }
    displayList->Invalidate();
}

// Offline is applied every time it is reported (the offline sound with it);
// every change to available or free for chat counts as coming online.
void PeopleList::SetPersonStatus(PersonInfo* record, ICQStatus status) {
    // Filled in under the locks and used after that block; 0 means no sound.
    int32 sound = 0;
    bool notify = false;
    std::string name;
    uint32 uin = 0;
    {
        BAutolock guard(lock);
        if (!displayList || !Holds(record)) {
            return;
        }
        PeopleItem* item = record->item;
        WindowLock window(displayList);
        if (status == ICQ_STATUS_OFFLINE) {
            displayList->RemoveItem(item);
            displayList->AddUnder(item, offlineGroup);
            sound = SOUND_CONTACT_OFFLINE;
        } else if (item->GetStatus() == ICQ_STATUS_OFFLINE) {
            displayList->RemoveItem(item);
            displayList->AddUnder(item, onlineGroup);
        }
        if (status == ICQ_STATUS_AVAILABLE || status == ICQ_STATUS_FREE_FOR_CHAT) {
            notify = item->GetOnlineNotify();
            // A contact with notify on gets the notice instead of the plain online sound, so the
            // two do not play together.
            sound = notify ? 0 : SOUND_CONTACT_ONLINE;
            BAutolock nameGuard(item->ItemLock());
            name = item->GetDisplayName();
        }
        item->SetStatus(status);
        uin = item->GetUIN();
        displayList->InvalidateItem(item);
    }
    // Sounds and the notice go out after the locks are released: the window
    // manager takes its own lock first when it reaches into the model.
    if (sound) {
        PlaySound(sound);
    }
    if (notify) {
        NotifyOnline(uin, name);
    }
}

// The contact list view shows the alert and plays the notify sound.
void PeopleList::NotifyOnline(uint32 uin, const std::string& name) {
    // Works from copies of the UIN and name, so it needs neither the record nor a lock on it.
    if (manager && manager->windowManager) {
        BMessage online(BUDDY_NOTIFY_ONLINE);
        online.AddInt32("UIN", static_cast<int32>(uin));
        online.AddString("NICK", name.c_str());
        manager->windowManager->SendBuddyListMessage(&online);
    }
}

void PeopleList::PlaySound(int32 event) {
    if (manager && manager->sounds) {
        manager->sounds->PlaySound(event);
    }
}

void PeopleList::SetPersonEncoding(uint32 uin, uint32 encoding) {
    BAutolock guard(lock);
    SetPersonEncoding(FindPerson(uin), encoding);
}

// Takes effect only while a view is set; otherwise nothing is changed or saved.
void PeopleList::SetPersonEncoding(PersonInfo* record, uint32 encoding) {
    BAutolock guard(lock);
    if (record && displayList) {
        record->item->SetEncoding(encoding);
        Save(); // the choice outlives the window and the run
    }
}

void PeopleList::SetPersonNotify(uint32 uin, bool notify) {
    BAutolock guard(lock);
    SetPersonNotify(FindPerson(uin), notify);
}

// No redraw is needed, since the row does not show this flag; SetPersonStatus reads it at the next
// change of status.
void PeopleList::SetPersonNotify(PersonInfo* record, bool notify) {
    BAutolock guard(lock);
    if (record && displayList) {
        record->item->SetOnlineNotify(notify);
    }
}

void PeopleList::SetPersonMessage(uint32 uin, bool gotMessage) {
    BAutolock guard(lock);
    SetPersonMessage(FindPerson(uin), gotMessage);
}

// Chat windows call this from their own threads: waiting at most 0.1 s for
// the contact list window keeps them from blocking on it; without the lock
// the mark shows at the row's next redraw.
void PeopleList::SetPersonMessage(PersonInfo* record, bool gotMessage) {
    BAutolock guard(lock);
    if (!record || !displayList) {
        return;
    }
    // Set before trying for the window, so the mark is kept even if the wait runs out. The timeout
    // is in microseconds.
    record->item->SetGotNewMessage(gotMessage);
    BWindow* window = displayList->Window();
    if (!window || window->LockWithTimeout(100000) != B_OK) {
        return;
    }
    displayList->InvalidateItem(record->item);
    window->Unlock();
}

void PeopleList::SetPersonNick(uint32 uin, const char* nick) {
    BAutolock guard(lock);
    SetPersonNick(FindPerson(uin), nick);
}

void PeopleList::SetPersonNick(PersonInfo* record, const char* nick) {
    BAutolock guard(lock);
    if (!record || !displayList) {
        return;
    }
    {
        // The window is released at the end of this block, before Save, so this lock is not held
        // during file access.
        WindowLock window(displayList);
        record->item->SetNick(nick);
        displayList->InvalidateItem(record->item);
    }
    Save();
}

// `encoding` is left untouched when the UIN is unknown.
bool PeopleList::FindEncodingForUIN(uint32 uin, uint32& encoding) {
    BAutolock guard(lock);
    PersonInfo* record = FindPerson(uin);
    if (!record) {
        return false;
    }
    encoding = record->item->GetEncoding();
    return true;
}

const char* PeopleList::FindNameForUIN(uint32 uin) {
    BAutolock guard(lock);
    PersonInfo* record = FindPerson(uin);
    return record ? record->item->GetDisplayName() : nullptr;
}

bool PeopleList::HasPerson(uint32 uin) {
    BAutolock guard(lock);
    return FindPerson(uin) != nullptr;
}

PersonInfo* PeopleList::FindPerson(uint32 uin) {
    BAutolock guard(lock);
    const auto found = byUin.find(uin);
    return found == byUin.end() ? nullptr : found->second;
}

// Does not lock, so callers hold the list's lock. It reads the record's UIN first, so the pointer
// must still refer to a live record. The index answers the usual case; the linear search runs only
// when another record of that UIN is indexed.
bool PeopleList::Holds(const PersonInfo* record) const {
    if (!record) {
        return false;
    }
    const auto found = byUin.find(record->uin);
    if (found == byUin.end()) {
        return false;
    }
    // A second record of one UIN (added without the duplicate check) is not indexed.
    return found->second == record || records->HasItem(const_cast<PersonInfo*>(record));
}

int32 PeopleList::CountPeople() {
    BAutolock guard(lock);
    return records->CountItems();
}

// The record remains the list's property and is gone after RemovePerson or Reset.
PersonInfo* PeopleList::PersonAt(int32 index) {
    BAutolock guard(lock);
    return records->ItemAt(index);
}

// PRINT produces output only in builds with DEBUG defined.
void PeopleList::Debug() {
    BAutolock guard(lock);
    PRINT(("\nPeople List:\n"));
    for (int32 i = 0; i < records->CountItems(); ++i) {
        PersonInfo* record = records->ItemAt(i);
        PRINT(("\tuser uin: %u, name: %s\n", record->uin, record->item->GetDisplayName()));
    }
    PRINT(("End of List.\n\n"));
}

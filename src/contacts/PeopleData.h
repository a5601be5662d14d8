#pragma once
// The model of the signed-on user's contact list and the rows that show it.
//
// PeopleList keeps one PersonInfo per contact, reads and writes them as the
// body of the user's file "user-<uin>" (the user's settings are that file's
// attributes and survive every rewrite), shows each contact's PeopleItem under
// one of two GroupItem rows ("Online", "Offline") of an outline list, moves
// rows between them as statuses change and plays the online and offline
// sounds.
//
// Locks: "people_lock" (recursive) guards the model and the rows' status,
// encoding and flags; each row's "item_lock" guards its nickname while it is
// drawn. Order: "people_lock", then the list's window, then "item_lock".

#include <ListItem.h>
#include <Locker.h>
#include <String.h>
#include <SupportDefs.h>

#include <string>
#include <unordered_map>

#include "MiscStuff.h"
#include "PList.h"

class BOutlineListView;
class BView;
class ZManager;

// One contact's row, and at the same time the holder of its data.
class PeopleItem : public BListItem {
public:
    PeopleItem(uint32 uin, const char* nick, ICQStatus status, uint32 encoding, bool notify,
               ZManager* manager);
    ~PeopleItem() override;
    PeopleItem(const PeopleItem&) = delete;
    PeopleItem& operator=(const PeopleItem&) = delete;

    void DrawItem(BView* owner, BRect frame, bool complete = false) override;

    uint32 GetUIN() const { return uin; }
    ICQStatus GetStatus() const { return status; }
    bool GetOnlineNotify() const { return onlineNotify; }
    bool GetGotNewMessage() const { return gotNewMessage; }
    // The contact's encoding, the default encoding when it follows the default.
    uint32 GetEncoding() const;
    // The encoding as stored, 42 when the contact follows the default.
    uint32 GetStoredEncoding() const { return encoding; }
    // The nickname, or the UIN in decimal when there is none; never null.
    const char* GetDisplayName() const;

    void SetNick(const char* nick);
    void SetStatus(ICQStatus value) { status = value; }
    void SetEncoding(uint32 value) { encoding = value; }
    void SetGotNewMessage(bool value) { gotNewMessage = value; }
    void SetOnlineNotify(bool value) { onlineNotify = value; }

    BLocker* ItemLock() { return itemLock; }

private:
    uint32 uin;
    BString nick;
    BString uinText;
    ICQStatus status;
    uint32 encoding;
    bool onlineNotify;
    bool gotNewMessage = false;
    BLocker* itemLock;
    ZManager* manager;
};

// A group title row.
class GroupItem : public BListItem {
public:
    explicit GroupItem(const char* title);
    ~GroupItem() override;

    void DrawItem(BView* owner, BRect frame, bool complete = false) override;
    const char* Title() const { return title.String(); }

private:
    BString title;
};

// One contact of the model; the record owns its row.
struct PersonInfo {
    PeopleItem* item;
    uint32 uin;
};

bool global_find(PersonInfo* record, void* uin);

class PeopleList {
public:
    explicit PeopleList(ZManager* manager);
    ~PeopleList();
    PeopleList(const PeopleList&) = delete;
    PeopleList& operator=(const PeopleList&) = delete;

    // The list that shows the rows; it must outlive this model.
    void SetDisplayList(BOutlineListView* view);
    void Attach(PersonInfo* record);

    void SetProgramUser(uint32 uin);
    uint32 ProgramUser();
    void Reset();
    void Load();
    void Save();

    PersonInfo* AddPerson(uint32 uin, const char* nick, ICQStatus status, uint32 encoding,
                          bool notify, bool save, bool checkDuplicate);
    void RemovePerson(uint32 uin, bool save);
    void RemovePerson(PersonInfo* record, bool save);

    void SetPersonStatus(uint32 uin, ICQStatus status);
    // While signed off nobody's presence is known: every contact goes to the
    // offline group, quietly (no sounds, no notices).
    void SetEveryoneOffline();
    void SetPersonStatus(PersonInfo* record, ICQStatus status);
    void SetPersonEncoding(uint32 uin, uint32 encoding);
    void SetPersonEncoding(PersonInfo* record, uint32 encoding);
    void SetPersonNotify(uint32 uin, bool notify);
    void SetPersonNotify(PersonInfo* record, bool notify);
    void SetPersonMessage(uint32 uin, bool gotMessage);
    void SetPersonMessage(PersonInfo* record, bool gotMessage);
    void SetPersonNick(uint32 uin, const char* nick);
    void SetPersonNick(PersonInfo* record, const char* nick);

    bool FindEncodingForUIN(uint32 uin, uint32& encoding);
    // The display name, or null for an unknown UIN; valid while the contact
    // stays in the list.
    const char* FindNameForUIN(uint32 uin);
    bool HasPerson(uint32 uin);
    PersonInfo* FindPerson(uint32 uin);

    int32 CountPeople();
    // The record at `index` in the order of addition, or null.
    PersonInfo* PersonAt(int32 index);
    GroupItem* OnlineGroup() { return onlineGroup; }
    GroupItem* OfflineGroup() { return offlineGroup; }
    // The full path of the contacts file; empty when no user is set.
    std::string FilePath();

    void Debug();

    // The contacts file line of one contact, with its line feed.
    static std::string FormatLine(PeopleItem* item);

private:
    void MakeGroups();
    void DeleteGroups();
    void DeleteRecords();
    // Adds the contact of one line; false when the line holds none.
    bool ParseLine(const char* line, size_t length);
    void KeepDamagedCopy(const std::string& path);
    void PlaySound(int32 event);
    void NotifyOnline(uint32 uin, const std::string& name);
    void KeepArrival(uint32 uin, ICQStatus status);

    uint32 programUser = 0;
    BOutlineListView* displayList = nullptr;
    PList<PersonInfo>* records;
    // The records by UIN: lookups in constant time on lists of any size.
    std::unordered_map<uint32, PersonInfo*> byUin;
    // The last status reported for a UIN that had no row yet (a contact
    // being added while its presence is on its way); applied when its row
    // is made. Offline reports and sign-offs clear it.
    std::unordered_map<uint32, ICQStatus> arrivals;
    // True when the record is one of this list's.
    bool Holds(const PersonInfo* record) const;
    char fileName[1024] = {};
    BLocker* lock;
    GroupItem* onlineGroup = nullptr;
    GroupItem* offlineGroup = nullptr;
    ZManager* manager;
};

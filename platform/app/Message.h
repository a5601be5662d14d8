/*
 * Declares a message that carries a command code, a list of named fields and the state needed to
 * answer it once delivered. The typed methods for adding, finding and replacing sit over a few
 * private helpers that work on byte strings, while nested messages are held apart as shared,
 * constant objects. Flattening turns the same fields into bytes and back. Delivery state lives
 * beside the fields, not in them, and is filled in by loopers and messengers; the reply methods
 * depend on it, so they belong to a message that has been received.
 */
#pragma once
// BMessage: a command code (`what`) and named, typed fields, each holding one
// or more values of one type. Be's rules hold: adding to a field of another
// type fails with B_BAD_TYPE; finding an absent field fails with
// B_NAME_NOT_FOUND (B_BAD_TYPE for the wrong type, B_BAD_INDEX past the end)
// and leaves the caller's variable untouched, so the caller's default stands.
//
// Flatten/Unflatten use a byte format of our own (little-endian, with a magic
// word, sizes and counts). Unflatten checks every length against the buffer
// and fails with B_BAD_DATA on truncated, oversized or malformed input.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <EntryRef.h>
#include <Messenger.h>
#include <Point.h>
#include <Rect.h>
#include <String.h>
#include <SupportDefs.h>
#include <TypeConstants.h>

// BHandler appears in this header only as a pointer, so a forward declaration is enough and its
// header need not be pulled in.
class BHandler;
class BLooper;

namespace zplatform {
// May stay incomplete here because BMessage holds it only through a shared_ptr, which fixes how to
// delete the object when it is first given one.
struct ReplyTicket;
struct MessageAccess;
struct Flattener;
// The largest flattened message Unflatten accepts.
constexpr size_t kMaxFlattenedMessage = 64 * 1024 * 1024;
} // namespace zplatform

class BMessage {
public:
    // Kept outside the field list, so code that walks or counts the fields doesn't meet it.
    uint32 what = 0;

    BMessage();
    // Explicit, so that a bare number can't silently become a message where a BMessage is
    // expected.
    explicit BMessage(uint32 command);
    // Declaring the copy operations and the destructor stops the compiler from generating moves,
    // so std::move on a BMessage still copies.
    BMessage(const BMessage& other);
    BMessage& operator=(const BMessage& other);
    // Virtual, so that deleting a subclass object through a BMessage pointer runs the subclass
    // destructor too.
    virtual ~BMessage();

    // Fields, by type (B_ANY_TYPE for all) and index in the order they were added.
    status_t GetInfo(type_code typeRequested, int32 index, char** nameFound, type_code* typeFound,
                     int32* countFound = nullptr) const;
    // Needed beside the char** form because C++ doesn't convert a char** to a const char**.
    status_t GetInfo(type_code typeRequested, int32 index, const char** nameFound,
                     type_code* typeFound, int32* countFound = nullptr) const;
    status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = nullptr) const;
    // The last parameter has no default on purpose of overloading: a call with two arguments then
    // resolves to the count form above. A literal nullptr as third argument fits both forms and
    // won't compile.
    status_t GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const;
    int32 CountNames(type_code type) const;
    // Looks at the fields alone: a message with `what` set and no fields still counts as empty.
    bool IsEmpty() const { return fFields.empty(); }
    bool IsSystem() const;
    bool IsReply() const { return fIsReply; }
    void PrintToStream() const;
    status_t Rename(const char* oldEntry, const char* newEntry);

    // Delivery.
    bool WasDelivered() const { return fDelivered; }
    bool IsSourceWaiting() const;
    bool IsSourceRemote() const { return fRemote; }
    BMessenger ReturnAddress() const;
    // No chain of earlier messages is kept. The result is null for every message, so test it
    // before following it.
    const BMessage* Previous() const { return nullptr; }
    bool WasDropped() const { return fDropped; }
    // The point is returned and the offset comes back through the optional pointer; the two are
    // stored separately.
    BPoint DropPoint(BPoint* offset = nullptr) const;

    // Replies go to a sender waiting in BMessenger::SendMessage, else to the
    // reply handler named when the message was sent, else to be_app.
    status_t SendReply(uint32 command, BHandler* replyTo = nullptr);
    // Timeouts are in microseconds, so 500000 waits at most half a second. The default sets no
    // limit on the wait.
    status_t SendReply(BMessage* reply, BHandler* replyTo = nullptr,
                       bigtime_t timeout = B_INFINITE_TIMEOUT);
    status_t SendReply(BMessage* reply, BMessenger replyTo, bigtime_t timeout = B_INFINITE_TIMEOUT);
    // A literal nullptr as second argument can't choose between this form and the BHandler one.
    // Leave the argument out or give it a type.
    status_t SendReply(uint32 command, BMessage* replyToReply);
    // Two separate waits: the first timeout limits delivering the reply, the second limits waiting
    // for the answer to it. With both defaults nothing limits how long the caller may block.
    status_t SendReply(BMessage* reply, BMessage* replyToReply,
                       bigtime_t sendTimeout = B_INFINITE_TIMEOUT,
                       bigtime_t replyTimeout = B_INFINITE_TIMEOUT);

    // Flattening.
    ssize_t FlattenedSize() const;
    // The caller provides the memory. Take the size from FlattenedSize() and don't change the
    // fields between the two calls, or the figure no longer fits.
    status_t Flatten(char* buffer, ssize_t size) const;
    status_t Flatten(std::string* into) const;
    // Reads a flattened message from a buffer of the given size.
    status_t Unflatten(const char* flatBuffer, ssize_t size);
    // Be's form: the buffer must hold a whole flattened message (its size is
    // read from its header). Prefer the sized form for outside data.
    status_t Unflatten(const char* flatBuffer);

    // Scripting specifiers. The last added is the current one.
    status_t AddSpecifier(const char* property);
    // The type of the second argument picks the overload: ("Window", 2) goes here, while
    // ("Window", "Main") goes to the name form.
    status_t AddSpecifier(const char* property, int32 index);
    status_t AddSpecifier(const char* property, int32 index, int32 range);
    status_t AddSpecifier(const char* property, const char* name);
    status_t AddSpecifier(const BMessage* specifier);
    status_t SetCurrentSpecifier(int32 index);
    // Only the index pointer is required by the signature. The `what` written here is a signed
    // int32, unlike the unsigned member of the same name.
    status_t GetCurrentSpecifier(int32* index, BMessage* specifier = nullptr, int32* what = nullptr,
                                 const char** property = nullptr) const;
    bool HasSpecifiers() const;
    status_t PopSpecifier();

    // Adding.
    status_t AddRect(const char* name, BRect rect);
    status_t AddPoint(const char* name, BPoint point);
    status_t AddString(const char* name, const char* string);
    status_t AddString(const char* name, const BString& string);
    status_t AddInt8(const char* name, int8 value);
    status_t AddUInt8(const char* name, uint8 value);
    status_t AddInt16(const char* name, int16 value);
    status_t AddUInt16(const char* name, uint16 value);
    // Each width is a type of its own, with no conversion between them. After AddInt32("n", 5),
    // FindInt64("n", &v) fails with B_BAD_TYPE and v keeps its value.
    status_t AddInt32(const char* name, int32 value);
    status_t AddUInt32(const char* name, uint32 value);
    status_t AddInt64(const char* name, int64 value);
    status_t AddUInt64(const char* name, uint64 value);
    status_t AddBool(const char* name, bool value);
    status_t AddFloat(const char* name, float value);
    status_t AddDouble(const char* name, double value);
    // Stores the address, not what it points to. The sender must keep the object alive until the
    // receiver is done, and the address means nothing in another address space.
    status_t AddPointer(const char* name, const void* pointer);
    status_t AddMessenger(const char* name, BMessenger messenger);
    status_t AddRef(const char* name, const entry_ref* ref);
    status_t AddMessage(const char* name, const BMessage* message);
    // `count` has no counterpart in Field, where the number of values is the size of the vector.
    status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
                     bool isFixedSize = true, int32 count = 1);

    // Removing.
    status_t RemoveData(const char* name, int32 index = 0);
    // Takes the field away with all its values, where RemoveData takes a single one.
    status_t RemoveName(const char* name);
    status_t MakeEmpty();

    // Finding.
    status_t FindRect(const char* name, BRect* rect) const;
    // Indices start at 0. In a field of three rects, 0 to 2 succeed and 3 gives B_BAD_INDEX.
    status_t FindRect(const char* name, int32 index, BRect* rect) const;
    status_t FindPoint(const char* name, BPoint* point) const;
    status_t FindPoint(const char* name, int32 index, BPoint* point) const;
    status_t FindString(const char* name, const char** string) const;
    status_t FindString(const char* name, int32 index, const char** string) const;
    // Fills a BString the caller owns. Use it rather than the const char* form when the text must
    // outlive the message.
    status_t FindString(const char* name, BString* string) const;
    status_t FindString(const char* name, int32 index, BString* string) const;
    status_t FindInt8(const char* name, int8* value) const;
    status_t FindInt8(const char* name, int32 index, int8* value) const;
    status_t FindUInt8(const char* name, uint8* value) const;
    status_t FindUInt8(const char* name, int32 index, uint8* value) const;
    status_t FindInt16(const char* name, int16* value) const;
    status_t FindInt16(const char* name, int32 index, int16* value) const;
    status_t FindUInt16(const char* name, uint16* value) const;
    status_t FindUInt16(const char* name, int32 index, uint16* value) const;
    status_t FindInt32(const char* name, int32* value) const;
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindUInt32(const char* name, uint32* value) const;
    status_t FindUInt32(const char* name, int32 index, uint32* value) const;
    status_t FindInt64(const char* name, int64* value) const;
    status_t FindInt64(const char* name, int32 index, int64* value) const;
    status_t FindUInt64(const char* name, uint64* value) const;
    status_t FindUInt64(const char* name, int32 index, uint64* value) const;
    status_t FindBool(const char* name, bool* value) const;
    status_t FindBool(const char* name, int32 index, bool* value) const;
    status_t FindFloat(const char* name, float* value) const;
    status_t FindFloat(const char* name, int32 index, float* value) const;
    status_t FindDouble(const char* name, double* value) const;
    status_t FindDouble(const char* name, int32 index, double* value) const;
    // AddPointer accepts a const void* but this hands out a plain void*, so constness is lost on
    // the way. The receiver has to know whether it may write.
    status_t FindPointer(const char* name, void** pointer) const;
    status_t FindPointer(const char* name, int32 index, void** pointer) const;
    status_t FindMessenger(const char* name, BMessenger* messenger) const;
    status_t FindMessenger(const char* name, int32 index, BMessenger* messenger) const;
    status_t FindRef(const char* name, entry_ref* ref) const;
    status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
    // Fills the caller's own object. The stored message is const, so changes to the result don't
    // reach the field; put them back with ReplaceMessage.
    status_t FindMessage(const char* name, BMessage* message) const;
    status_t FindMessage(const char* name, int32 index, BMessage* message) const;
    status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const;
    status_t FindData(const char* name, type_code type, int32 index, const void** data,
                      ssize_t* numBytes) const;

    // Replacing an existing value (same errors as finding).
    status_t ReplaceRect(const char* name, BRect rect);
    // Fails when the field is absent instead of creating it, unlike the Set methods.
    status_t ReplaceRect(const char* name, int32 index, BRect rect);
    status_t ReplacePoint(const char* name, BPoint point);
    status_t ReplacePoint(const char* name, int32 index, BPoint point);
    status_t ReplaceString(const char* name, const char* string);
    status_t ReplaceString(const char* name, int32 index, const char* string);
    status_t ReplaceString(const char* name, const BString& string);
    status_t ReplaceString(const char* name, int32 index, const BString& string);
    status_t ReplaceInt8(const char* name, int8 value);
    status_t ReplaceInt8(const char* name, int32 index, int8 value);
    status_t ReplaceUInt8(const char* name, uint8 value);
    status_t ReplaceUInt8(const char* name, int32 index, uint8 value);
    status_t ReplaceInt16(const char* name, int16 value);
    status_t ReplaceInt16(const char* name, int32 index, int16 value);
    status_t ReplaceUInt16(const char* name, uint16 value);
    status_t ReplaceUInt16(const char* name, int32 index, uint16 value);
    status_t ReplaceInt32(const char* name, int32 value);
    // The index comes before the value: ReplaceInt32("n", 7) writes 7 to the first value, whereas
    // ReplaceInt32("n", 7, 0) writes 0 at index 7.
    status_t ReplaceInt32(const char* name, int32 index, int32 value);
    status_t ReplaceUInt32(const char* name, uint32 value);
    status_t ReplaceUInt32(const char* name, int32 index, uint32 value);
    status_t ReplaceInt64(const char* name, int64 value);
    status_t ReplaceInt64(const char* name, int32 index, int64 value);
    status_t ReplaceUInt64(const char* name, uint64 value);
    status_t ReplaceUInt64(const char* name, int32 index, uint64 value);
    status_t ReplaceBool(const char* name, bool value);
    status_t ReplaceBool(const char* name, int32 index, bool value);
    status_t ReplaceFloat(const char* name, float value);
    status_t ReplaceFloat(const char* name, int32 index, float value);
    status_t ReplaceDouble(const char* name, double value);
    status_t ReplaceDouble(const char* name, int32 index, double value);
    status_t ReplacePointer(const char* name, const void* pointer);
    status_t ReplacePointer(const char* name, int32 index, const void* pointer);
    status_t ReplaceMessenger(const char* name, BMessenger messenger);
    status_t ReplaceMessenger(const char* name, int32 index, BMessenger messenger);
    status_t ReplaceRef(const char* name, const entry_ref* ref);
    status_t ReplaceRef(const char* name, int32 index, const entry_ref* ref);
    status_t ReplaceMessage(const char* name, const BMessage* message);
    status_t ReplaceMessage(const char* name, int32 index, const BMessage* message);
    status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes);
    status_t ReplaceData(const char* name, type_code type, int32 index, const void* data,
                         ssize_t numBytes);

    // Presence.
    bool HasRect(const char* name, int32 index = 0) const;
    bool HasPoint(const char* name, int32 index = 0) const;
    bool HasString(const char* name, int32 index = 0) const;
    bool HasInt8(const char* name, int32 index = 0) const;
    bool HasUInt8(const char* name, int32 index = 0) const;
    bool HasInt16(const char* name, int32 index = 0) const;
    bool HasUInt16(const char* name, int32 index = 0) const;
    bool HasInt32(const char* name, int32 index = 0) const;
    bool HasUInt32(const char* name, int32 index = 0) const;
    bool HasInt64(const char* name, int32 index = 0) const;
    bool HasUInt64(const char* name, int32 index = 0) const;
    bool HasBool(const char* name, int32 index = 0) const;
    bool HasFloat(const char* name, int32 index = 0) const;
    bool HasDouble(const char* name, int32 index = 0) const;
    bool HasPointer(const char* name, int32 index = 0) const;
    bool HasMessenger(const char* name, int32 index = 0) const;
    bool HasRef(const char* name, int32 index = 0) const;
    bool HasMessage(const char* name, int32 index = 0) const;
    bool HasData(const char* name, type_code type, int32 index = 0) const;

    // Value or the given default (as in later Be API versions).
    bool GetBool(const char* name, bool defaultValue = false) const;
    // Both later arguments are required. GetBool("on", 1) picks the form above, where 1 becomes
    // the default `true` and not an index.
    bool GetBool(const char* name, int32 index, bool defaultValue) const;
    int8 GetInt8(const char* name, int8 defaultValue) const;
    int16 GetInt16(const char* name, int16 defaultValue) const;
    int32 GetInt32(const char* name, int32 defaultValue) const;
    // Likewise GetInt32("n", 3) means default 3, not index 3. A Get method can't tell an absent
    // field from one that holds the default; use Find when that matters.
    int32 GetInt32(const char* name, int32 index, int32 defaultValue) const;
    uint32 GetUInt32(const char* name, uint32 defaultValue) const;
    int64 GetInt64(const char* name, int64 defaultValue) const;
    float GetFloat(const char* name, float defaultValue) const;
    double GetDouble(const char* name, double defaultValue) const;
    // The default is passed back as the same pointer, so it must live as long as the result is
    // used. Without one, the result may be null.
    const char* GetString(const char* name, const char* defaultValue = nullptr) const;
    const char* GetString(const char* name, int32 index, const char* defaultValue) const;
    const void* GetPointer(const char* name, const void* defaultValue = nullptr) const;
    BRect GetRect(const char* name, const BRect& defaultValue) const;
    BPoint GetPoint(const char* name, const BPoint& defaultValue) const;

    // Set the field's first value, adding the field when absent.
    status_t SetBool(const char* name, bool value);
    // Values after the first stay: with 4, 5, 6 stored, setting 9 leaves 9, 5, 6.
    status_t SetInt32(const char* name, int32 value);
    status_t SetInt64(const char* name, int64 value);
    status_t SetString(const char* name, const char* value);
    status_t SetRect(const char* name, const BRect& value);

    // Platform use: the interface kit marks drag-and-drop messages.
    void SetDropPoint(BPoint where, BPoint offset = BPoint());

private:
    // These friends let platform code reach the fields and delivery state without adding public
    // setters to the class.
    friend struct zplatform::MessageAccess;
    friend struct zplatform::Flattener;

    // `type` decides which of the two vectors is in use. Code that touches a field must test it
    // first, since values put in the other vector wouldn't be counted.
    struct Field {
        std::string name;
        type_code type = 0;
        bool fixedSize = true;
        // A std::string holds any bytes, zeros included, so use its size and not strlen. It
        // promises no alignment for wider types, so copy a value out instead of casting the
        // pointer. Growing the vector can move short strings, which leaves pointers into them
        // dangling.
        std::vector<std::string> items;                        // every type but messages
        // Copying a field copies the pointers, so several messages can share one nested message;
        // const keeps a holder from changing it for the others.
        std::vector<std::shared_ptr<const BMessage>> messages; // B_MESSAGE_TYPE
        int32 Count() const {
            return static_cast<int32>(type == B_MESSAGE_TYPE ? messages.size() : items.size());
        }
    };

    // The result points into fFields, so adding or removing a field can leave it dangling. Don't
    // keep it across such a change.
    const Field* FindField(const char* name) const;
    Field* FindField(const char* name);
    // Yields the field and not the value, so the caller still picks `items` or `messages` by type
    // and applies the index itself.
    status_t FindItem(const char* name, type_code type, int32 index, const Field** field) const;
    // Takes bytes, so it serves types kept in `items`; nested messages need their own path.
    // Passing the string by value lets it be moved into place.
    status_t AddItem(const char* name, type_code type, std::string bytes, bool fixedSize);
    status_t ReplaceItem(const char* name, type_code type, int32 index, std::string bytes);
    template <typename T> status_t AddValue(const char* name, type_code type, const T& value);
    template <typename T>
    status_t FindValue(const char* name, type_code type, int32 index, T* value) const;
    template <typename T>
    status_t ReplaceValue(const char* name, type_code type, int32 index, const T& value);
    void CopyContent(const BMessage& other);

    // The order is part of the interface, because GetInfo counts through it by index. Removing a
    // field moves the later ones down, so a loop that removes while counting up would skip some.
    std::vector<Field> fFields;
    // Starts at -1, which no item can have as an index, so a new message has no current specifier.
    int32 fCurrentSpecifier = -1;
    bool fIsReply = false;
    bool fDelivered = false;
    bool fRemote = false;
    bool fDropped = false;
    // Read these together with fDropped: a message that was not dropped still holds default points
    // here.
    BPoint fDropPoint;
    BPoint fDropOffset;

    // Delivery state, set by loopers and messengers.
    int32 fTargetToken = -1;
    bool fPreferredTarget = false;
    BMessenger fReplyTo;
    // Empty until delivery sets it, so test it before use. Shared ownership keeps the ticket alive
    // for as long as one holder remains.
    std::shared_ptr<zplatform::ReplyTicket> fTicket;
};

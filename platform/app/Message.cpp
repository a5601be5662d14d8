/*
 * Stores named, typed arrays of values, turns them into a flat byte form and back, and routes
 * replies to whoever sent a message. Typed Add, Find, Replace and Has calls funnel into AddItem,
 * FindItem and ReplaceItem, which keep plain values as raw bytes in items; nested messages sit
 * apart, as shared pointers in messages. Flattener sizes, writes and reads both kinds recursively,
 * and a buffer must be sized before it is written. A reply either fills the slot of a blocked
 * sender through the ticket or travels as an ordinary message. No lock guards the fields; only the
 * reply slot has one.
 */
#include "Message.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "Application.h"
#include "Handler.h"
#include "MessagePrivate.h"

// Integers and floats are copied between memory and the flat form with memcpy and no byte
// swapping, so the host's byte order is the format's byte order.
static_assert(std::endian::native == std::endian::little, "flattened messages are little-endian");

namespace {

constexpr uint32 kFlatMagic = 'ZMF1';
// Comes to 20 bytes, which is also the flat size of a message without fields and therefore the
// least that Unflatten accepts.
constexpr size_t kHeaderSize = 4 + 4 + 4 + 4 + 4; // magic, size, what, specifier, field count
// The outermost message is read at depth 0, so a message at depth 32 is still accepted and one at
// depth 33 gives B_BAD_DATA. This bounds the recursion between Read and ReadField.
constexpr int kMaxNesting = 32;
// Bit 0 of the field's flag byte. Reading masks with it, so the other bits are ignored and are not
// kept.
constexpr uint8 kFixedSizeFlag = 1;

// Size of one value of a fixed-size type; 0 for variable-size types.
size_t FixedSizeOf(type_code type) {
    // ValidItem relies on these sizes matching what the typed Add methods store. A type that moves
    // from the default to a sized case makes flat data with any other length for it unreadable.
    // Unknown types fall to 0 and are then accepted at any length.
    switch (type) {
    case B_BOOL_TYPE:
    case B_INT8_TYPE:
    case B_UINT8_TYPE:
    case B_CHAR_TYPE:
        return 1;
    case B_INT16_TYPE:
    case B_UINT16_TYPE:
        return 2;
    case B_INT32_TYPE:
    case B_UINT32_TYPE:
    case B_FLOAT_TYPE:
        return 4;
    case B_INT64_TYPE:
    case B_UINT64_TYPE:
    case B_DOUBLE_TYPE:
    // Eight bytes whatever the width of a real pointer, because AddPointer widens the address to
    // uint64 before storing it.
    case B_POINTER_TYPE:
    case B_POINT_TYPE:
    case B_TIME_TYPE:
    case B_OFF_T_TYPE:
        return 8;
    case B_RECT_TYPE:
        return 16;
    default:
        return 0;
    }
}

// Types whose values are NUL-terminated text.
bool IsTextType(type_code type) {
    return type == B_STRING_TYPE || type == B_REF_TYPE || type == B_MIME_TYPE;
}

// Copies the object's memory as it stands, so T has to be a plain value type without owned data.
// An int32 of 1 becomes the bytes 1, 0, 0, 0.
template <typename T> std::string Bytes(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Appends at a moving offset into a buffer it does not own. It does no bounds checking: the buffer
// must already hold at least Flattener::Size bytes for the message being written.
class Writer {
public:
    explicit Writer(char* out) : fOut(out) {}
    void U8(uint8 v) { Raw(&v, 1); }
    void U16(uint16 v) { Raw(&v, 2); }
    void U32(uint32 v) { Raw(&v, 4); }
    void Raw(const void* data, size_t size) {
        // memcpy requires valid pointers even for zero bytes, so an empty run skips the call and
        // leaves the offset where it was.
        if (size) {
            std::memcpy(fOut + fAt, data, size);
        }
        fAt += size;
    }
    size_t At() const { return fAt; }
    // Gives Write access to bytes behind the current offset, which it needs to fill in a size
    // after the content is known.
    char* Base() const { return fOut; }

private:
    char* fOut;
    size_t fAt = 0;
};

// Bounds-checked cursor over borrowed memory. A read that does not fit returns false and leaves
// both the offset and the output alone, so fAt never passes fSize and Remaining cannot wrap below
// zero.
class Reader {
public:
    Reader(const char* data, size_t size) : fData(data), fSize(size) {}
    bool U8(uint8* v) { return Raw(v, 1); }
    bool U16(uint16* v) { return Raw(v, 2); }
    bool U32(uint32* v) { return Raw(v, 4); }
    bool Raw(void* out, size_t size) {
        // Comparing with what is left, rather than adding size to the offset, keeps a huge size
        // from overflowing the sum and slipping through.
        if (size > Remaining()) {
            return false;
        }
        std::memcpy(out, fData + fAt, size);
        fAt += size;
        return true;
    }
    // Hands out a pointer into the source buffer instead of copying, so the result is usable only
    // while that buffer lives. A zero size succeeds.
    bool Span(size_t size, const char** start) {
        if (size > Remaining()) {
            return false;
        }
        *start = fData + fAt;
        fAt += size;
        return true;
    }
    size_t Remaining() const { return fSize - fAt; }

private:
    const char* fData;
    size_t fSize;
    size_t fAt = 0;
};

} // namespace

namespace zplatform {

// Flattening lives here so that nested messages can recurse with a depth.
struct Flattener {
    // Has to match Write byte for byte, since Writer trusts this figure. A message with one int32
    // in a field called "id" takes 20 for the header, 4+1+2+2+4 = 13 for the field and 4+4 = 8 for
    // the item, 41 in all.
    static size_t Size(const BMessage& message) {
        size_t size = kHeaderSize;
        for (const auto& field : message.fFields) {
            size += 4 + 1 + 2 + field.name.size() + 4;
            if (field.type == B_MESSAGE_TYPE) {
                for (const auto& nested : field.messages) {
                    // A nested message carries its own full header behind the 4-byte length, so
                    // even an empty one adds 24 bytes.
                    size += 4 + Size(*nested);
                }
            } else {
                for (const auto& item : field.items) {
                    size += 4 + item.size();
                }
            }
        }
        return size;
    }

    // Only the command, the current specifier and the fields are written. Reply address, drop
    // position, delivery marks and ticket are left out, so they do not survive a round trip
    // through the flat form.
    static void Write(const BMessage& message, Writer& out) {
        size_t start = out.At();
        out.U32(kFlatMagic);
        out.U32(0); // size, patched below
        out.U32(message.what);
        // The value -1, meaning no current specifier, goes out as 0xFFFFFFFF and turns back into
        // -1 when Read casts it to int32.
        out.U32(static_cast<uint32>(message.fCurrentSpecifier));
        out.U32(static_cast<uint32>(message.fFields.size()));
        for (const auto& field : message.fFields) {
            out.U32(field.type);
            out.U8(field.fixedSize ? kFixedSizeFlag : 0);
            out.U16(static_cast<uint16>(field.name.size()));
            out.Raw(field.name.data(), field.name.size());
            out.U32(static_cast<uint32>(field.Count()));
            if (field.type == B_MESSAGE_TYPE) {
                for (const auto& nested : field.messages) {
                    // The nested length precedes the nested bytes, so it is measured before Write
                    // recurses. Each level measures its whole subtree again, which makes deep
                    // nesting cost more than one pass.
                    out.U32(static_cast<uint32>(Size(*nested)));
                    Write(*nested, out);
                }
            } else {
                for (const auto& item : field.items) {
                    out.U32(static_cast<uint32>(item.size()));
                    out.Raw(item.data(), item.size());
                }
            }
        }
        // Measured from start and not from the beginning of the buffer, so a nested message
        // records its own length. The patch lands 4 bytes in, just behind the magic.
        uint32 total = static_cast<uint32>(out.At() - start);
        std::memcpy(out.Base() + start + 4, &total, 4);
    }

    // Decides whether raw bytes may be stored under a type. Read, AddData and ReplaceData share
    // it, so the Find methods can depend on exact sizes and on terminators whichever way the bytes
    // arrived.
    static bool ValidItem(type_code type, const char* data, size_t size) {
        size_t fixed = FixedSizeOf(type);
        if (fixed) {
            return size == fixed;
        }
        // FindString and FindRef treat the item as a C string, so the last byte must be NUL. Empty
        // text is one byte long; zero bytes are refused.
        if (IsTextType(type)) {
            return size >= 1 && data[size - 1] == '\0';
        }
        // Three 4-byte numbers, one flag byte and the terminator of an empty signature make 14,
        // the shortest form MessengerBytes can produce.
        if (type == B_MESSENGER_TYPE) {
            return size >= 14 && data[size - 1] == '\0';
        }
        return true;
    }

    // Parses exactly size bytes into a local message and assigns it to the caller's only after the
    // last check, so a failure at any depth leaves the target as it was.
    static status_t Read(BMessage& message, const char* data, size_t size, int depth) {
        if (depth > kMaxNesting) {
            return B_BAD_DATA;
        }
        Reader in(data, size);
        uint32 magic = 0, total = 0, what = 0, specifier = 0, fieldCount = 0;
        // The operands run left to right and each read moves the cursor, so their order is the
        // header layout. The recorded total must equal the given size exactly, for nested messages
        // too.
        if (!in.U32(&magic) || magic != kFlatMagic || !in.U32(&total) || total != size ||
            !in.U32(&what) || !in.U32(&specifier) || !in.U32(&fieldCount)) {
            return B_BAD_DATA;
        }
        BMessage result(what);
        for (uint32 f = 0; f < fieldCount; ++f) {
            status_t status = ReadField(result, in, depth);
            if (status != B_OK) {
                return status;
            }
        }
        // Bytes left over after the announced number of fields mean the sizes disagree, so the
        // whole message is refused.
        if (in.Remaining() != 0) {
            return B_BAD_DATA;
        }
        int32 current = static_cast<int32>(specifier);
        // The current specifier is an index into this field and must fit it. If the field is
        // absent or does not hold messages the count is 0, and then only -1 passes. With two
        // specifiers the accepted values are -1, 0 and 1.
        const BMessage::Field* specifiers = result.FindField("specifiers");
        int32 specifierCount =
            specifiers && specifiers->type == B_MESSAGE_TYPE ? specifiers->Count() : 0;
        if (current < -1 || current >= specifierCount) {
            return B_BAD_DATA;
        }
        result.fCurrentSpecifier = current;
        message = std::move(result);
        return B_OK;
    }

    // Reads one field and appends it to result only when all its items are valid. The depth is
    // that of the message holding the field, not of messages inside it.
    static status_t ReadField(BMessage& result, Reader& in, int depth) {
        uint32 type = 0, count = 0;
        uint8 flags = 0;
        uint16 nameLength = 0;
        const char* name = nullptr;
        if (!in.U32(&type) || !in.U8(&flags) || !in.U16(&nameLength) ||
            !in.Span(nameLength, &name) || !in.U32(&count)) {
            return B_BAD_DATA;
        }
        BMessage::Field field;
        field.name.assign(name, nameLength);
        field.type = type;
        field.fixedSize = (flags & kFixedSizeFlag) != 0;
        // Each item takes at least its 4-byte size; a count beyond that is a lie.
        if (count == 0 || count > in.Remaining() / 4 || result.FindField(field.name.c_str()) ||
            field.name.find('\0') != std::string::npos) {
            // Zero items are refused because a field disappears with its last item elsewhere in
            // the class. A repeated name is refused because lookups stop at the first match, and a
            // NUL inside a name because callers look names up as C strings. With 12 bytes left, at
            // most 3 items can be claimed.
            return B_BAD_DATA;
        }
        for (uint32 i = 0; i < count; ++i) {
            uint32 itemSize = 0;
            const char* item = nullptr;
            if (!in.U32(&itemSize) || !in.Span(itemSize, &item)) {
                return B_BAD_DATA;
            }
            if (type == B_MESSAGE_TYPE) {
                auto nested = std::make_shared<BMessage>();
                // The nested parser sees only its own itemSize bytes, so wrong sizes inside it
                // cannot reach into the items that follow.
                status_t status = Read(*nested, item, itemSize, depth + 1);
                if (status != B_OK) {
                    return status;
                }
                field.messages.push_back(std::move(nested));
            } else {
                if (!ValidItem(type, item, itemSize)) {
                    return B_BAD_DATA;
                }
                field.items.emplace_back(item, itemSize);
            }
        }
        result.fFields.push_back(std::move(field));
        return B_OK;
    }
};

// If the last owner lets go without an answer, the waiting sender gets B_NO_REPLY instead of
// staying blocked on a message nobody will answer.
ReplyTicket::~ReplyTicket() {
    if (!replied.load()) {
        Fulfil(BMessage(B_NO_REPLY));
    }
}

// Delivers the one reply a ticket allows. The atomic exchange picks a single winner when several
// threads answer at once; the others get false and change nothing. Without a slot the call only
// records that a reply was made and returns true.
bool ReplyTicket::Fulfil(const BMessage& reply) {
    if (replied.exchange(true)) {
        return false;
    }
    if (slot) {
        // The reply and the done flag change under the slot's mutex, so a waiter that sees done
        // set also sees the complete reply.
        std::lock_guard<std::mutex> guard(slot->mutex);
        slot->reply = reply;
        // The assignment above runs CopyContent, which clears the delivered mark, so the marks
        // have to be set after it and not before.
        MessageAccess::SetTicket(slot->reply, nullptr);
        MessageAccess::MarkReply(slot->reply);
        MessageAccess::MarkDelivered(slot->reply);
        slot->done = true;
        slot->cv.notify_all();
    }
    return true;
}

// Drops pointer fields here and in nested messages at every depth. An address means something only
// within the process that stored it.
void MessageAccess::StripPointers(BMessage& m) {
    auto& fields = m.fFields;
    std::erase_if(fields, [](const BMessage::Field& f) { return f.type == B_POINTER_TYPE; });
    for (auto& field : fields) {
        for (auto& nested : field.messages) {
            // Nested messages are shared between copies of their parent, so each is cloned before
            // it is changed. Stripping in place would also take the pointers out of the other
            // copies.
            auto copy = std::make_shared<BMessage>(*nested);
            StripPointers(*copy);
            nested = std::move(copy);
        }
    }
}

} // namespace zplatform

using zplatform::MessageAccess;

BMessage::BMessage() = default;

BMessage::BMessage(uint32 command) : what(command) {}

BMessage::BMessage(const BMessage& other) {
    *this = other;
}

// The self-assignment check matters because CopyContent resets the ticket and the target, which a
// message assigned to itself would otherwise lose.
BMessage& BMessage::operator=(const BMessage& other) {
    if (this != &other) {
        CopyContent(other);
    }
    return *this;
}

// A copy carries the content and where a reply should go, but not the
// obligation to answer a waiting sender, which stays with the delivered copy.
void BMessage::CopyContent(const BMessage& other) {
    what = other.what;
    // Plain values are duplicated, while nested messages are shared through their pointers. That
    // works because the methods here swap in a new nested message rather than edit a stored one; a
    // method that edits in place would change other copies as well.
    fFields = other.fFields;
    fCurrentSpecifier = other.fCurrentSpecifier;
    fIsReply = other.fIsReply;
    fDelivered = false;
    fRemote = other.fRemote;
    fDropped = other.fDropped;
    fDropPoint = other.fDropPoint;
    fDropOffset = other.fDropOffset;
    // The copy starts without an addressee, so it must be given a target again before it is
    // delivered.
    fTargetToken = -1;
    fPreferredTarget = false;
    fReplyTo = other.fReplyTo;
    fTicket.reset();
}

BMessage::~BMessage() = default;

// Linear search in insertion order with an exact, case-sensitive comparison. A null name gives
// null just like an unknown one, so callers that report the two differently test the name
// themselves.
const BMessage::Field* BMessage::FindField(const char* name) const {
    if (!name) {
        return nullptr;
    }
    for (const auto& field : fFields) {
        if (field.name == name) {
            return &field;
        }
    }
    return nullptr;
}

// Reuses the const search. Casting the result back is valid because this overload runs only on a
// message that is not const.
BMessage::Field* BMessage::FindField(const char* name) {
    return const_cast<Field*>(static_cast<const BMessage*>(this)->FindField(name));
}

// The common lookup behind Find, Has, Replace and RemoveData. Errors come in a fixed order: null
// name, unknown name, wrong type, bad index. B_ANY_TYPE matches whatever the field holds. On
// failure found is untouched; on success it points into fFields and is stale once a field is added
// or removed.
status_t BMessage::FindItem(const char* name, type_code type, int32 index,
                            const Field** found) const {
    if (!name) {
        return B_BAD_VALUE;
    }
    const Field* field = FindField(name);
    if (!field) {
        return B_NAME_NOT_FOUND;
    }
    if (type != B_ANY_TYPE && field->type != type) {
        return B_BAD_TYPE;
    }
    if (index < 0 || index >= field->Count()) {
        return B_BAD_INDEX;
    }
    *found = field;
    return B_OK;
}

// Appends a value, creating the field on first use. That first call settles the type and the
// fixed-size flag; a later value of another type gets B_BAD_TYPE, and a later fixedSize argument
// is ignored. Message fields do not come through here, as they are kept in messages instead of
// items.
status_t BMessage::AddItem(const char* name, type_code type, std::string bytes, bool fixedSize) {
    // B_ANY_TYPE is a wildcard for lookups, so a field may not be created with it.
    if (!name || type == B_ANY_TYPE) {
        return B_BAD_VALUE;
    }
    Field* field = FindField(name);
    if (!field) {
        // push_back can move the whole vector, so the pointer is taken from back() afterwards.
        fFields.push_back(Field{name, type, fixedSize, {}, {}});
        field = &fFields.back();
    } else if (field->type != type) {
        return B_BAD_TYPE;
    }
    field->items.push_back(std::move(bytes));
    return B_OK;
}

// Overwrites an existing item and never grows the field: an index equal to the count gives
// B_BAD_INDEX. Callers are responsible for bytes that suit the type.
status_t BMessage::ReplaceItem(const char* name, type_code type, int32 index, std::string bytes) {
    const Field* found = nullptr;
    status_t status = FindItem(name, type, index, &found);
    if (status != B_OK) {
        return status;
    }
    const_cast<Field*>(found)->items[static_cast<size_t>(index)] = std::move(bytes);
    return B_OK;
}

template <typename T>
status_t BMessage::AddValue(const char* name, type_code type, const T& value) {
    return AddItem(name, type, Bytes(value), true);
}

// Copies a fixed-size value out with memcpy, since the stored bytes need not be aligned for T. A
// null value pointer is allowed and turns the call into a check of name, type, index and size.
template <typename T>
status_t BMessage::FindValue(const char* name, type_code type, int32 index, T* value) const {
    const Field* field = nullptr;
    status_t status = FindItem(name, type, index, &field);
    if (status != B_OK) {
        return status;
    }
    const std::string& item = field->items[static_cast<size_t>(index)];
    // Without this test a shorter item would make memcpy read past the end of the stored bytes.
    if (item.size() != sizeof(T)) {
        return B_BAD_DATA;
    }
    if (value) {
        std::memcpy(value, item.data(), sizeof(T));
    }
    return B_OK;
}

template <typename T>
status_t BMessage::ReplaceValue(const char* name, type_code type, int32 index, const T& value) {
    return ReplaceItem(name, type, index, Bytes(value));
}

// ---- information ---------------------------------------------------------

status_t BMessage::GetInfo(type_code typeRequested, int32 index, const char** nameFound,
                           type_code* typeFound, int32* countFound) const {
    if (index < 0) {
        return B_BAD_INDEX;
    }
    // Counts only fields of the requested type. With an int32 "a", a string "b" and an int32 "c",
    // index 1 under B_INT32_TYPE finds "c", while index 1 under B_ANY_TYPE finds "b". The name
    // handed back points into the message and lasts only as long as the field keeps it.
    int32 seen = 0;
    bool anyOfType = false;
    for (const auto& field : fFields) {
        if (typeRequested != B_ANY_TYPE && field.type != typeRequested) {
            continue;
        }
        anyOfType = true;
        if (seen++ == index) {
            if (nameFound) {
                *nameFound = field.name.c_str();
            }
            if (typeFound) {
                *typeFound = field.type;
            }
            if (countFound) {
                *countFound = field.Count();
            }
            return B_OK;
        }
    }
    // Tells an index past the end from a type that does not occur. A message without fields
    // reports B_BAD_TYPE even for B_ANY_TYPE.
    return anyOfType ? B_BAD_INDEX : B_BAD_TYPE;
}

// Same lookup for callers that hold a char pointer. The name is still the message's own storage,
// so it must be neither written to nor freed.
status_t BMessage::GetInfo(type_code typeRequested, int32 index, char** nameFound,
                           type_code* typeFound, int32* countFound) const {
    const char* name = nullptr;
    status_t status = GetInfo(typeRequested, index, &name, typeFound, countFound);
    if (status == B_OK && nameFound) {
        *nameFound = const_cast<char*>(name);
    }
    return status;
}

status_t BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const {
    const Field* field = FindField(name);
    // Testing the name after the lookup is fine because FindField accepts null; the test only
    // chooses which error is returned.
    if (!name) {
        return B_BAD_VALUE;
    }
    if (!field) {
        return B_NAME_NOT_FOUND;
    }
    if (typeFound) {
        *typeFound = field->type;
    }
    if (countFound) {
        *countFound = field->Count();
    }
    return B_OK;
}

status_t BMessage::GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const {
    const Field* field = FindField(name);
    if (!name) {
        return B_BAD_VALUE;
    }
    if (!field) {
        return B_NAME_NOT_FOUND;
    }
    if (typeFound) {
        *typeFound = field->type;
    }
    if (fixedSize) {
        *fixedSize = field->fixedSize;
    }
    return B_OK;
}

// Counts fields, not the values in them: one field with five int32 items counts once. With the
// same type, the result is the upper limit for the index of the first GetInfo.
int32 BMessage::CountNames(type_code type) const {
    int32 count = 0;
    for (const auto& field : fFields) {
        if (type == B_ANY_TYPE || field.type == type) {
            ++count;
        }
    }
    return count;
}

bool BMessage::IsSystem() const {
    // Be's system codes are '_' followed by three upper-case letters.
    char first = static_cast<char>(what >> 24);
    // A plain range check, so the answer depends neither on the locale nor on the sign of char.
    // '_ABC' is a system code; '_AbC' and 'ABCD' are not.
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    return first == '_' && upper(static_cast<char>(what >> 16)) &&
           upper(static_cast<char>(what >> 8)) && upper(static_cast<char>(what));
}

void BMessage::PrintToStream() const {
    // Takes the code apart from the high byte down, so it prints in the order it is written in
    // source. A zero byte ends the printed text early.
    char code[5] = {static_cast<char>(what >> 24), static_cast<char>(what >> 16),
                    static_cast<char>(what >> 8), static_cast<char>(what), 0};
    std::printf("BMessage('%s') {\n", code);
    for (const auto& field : fFields) {
        char type[5] = {static_cast<char>(field.type >> 24), static_cast<char>(field.type >> 16),
                        static_cast<char>(field.type >> 8), static_cast<char>(field.type), 0};
        std::printf("  %s, type = '%s', count = %d\n", field.name.c_str(), type, field.Count());
    }
    std::printf("}\n");
}

status_t BMessage::Rename(const char* oldEntry, const char* newEntry) {
    if (!oldEntry || !newEntry) {
        return B_BAD_VALUE;
    }
    Field* field = FindField(oldEntry);
    if (!field) {
        return B_NAME_NOT_FOUND;
    }
    // Renaming a field to its own name succeeds; without the comparison the field would be found
    // as its own conflict.
    if (std::strcmp(oldEntry, newEntry) != 0 && FindField(newEntry)) {
        return B_NAME_IN_USE;
    }
    field->name = newEntry;
    return B_OK;
}

// ---- delivery and replies ------------------------------------------------

bool BMessage::IsSourceWaiting() const {
    // True only while a sender is blocked on a slot and no reply has been made. A ticket without a
    // slot has nobody waiting.
    return fTicket && fTicket->slot && !fTicket->Replied();
}

BMessenger BMessage::ReturnAddress() const {
    return fReplyTo;
}

BPoint BMessage::DropPoint(BPoint* offset) const {
    if (offset) {
        *offset = fDropOffset;
    }
    return fDropPoint;
}

void BMessage::SetDropPoint(BPoint where, BPoint offset) {
    fDropped = true;
    fDropPoint = where;
    fDropOffset = offset;
}

status_t BMessage::SendReply(uint32 command, BHandler* replyTo) {
    BMessage reply(command);
    return SendReply(&reply, replyTo);
}

status_t BMessage::SendReply(BMessage* reply, BHandler* replyTo, bigtime_t timeout) {
    return SendReply(reply, replyTo ? BMessenger(replyTo) : BMessenger(), timeout);
}

// Chooses the route: the slot of a waiting sender first, then the reply address, then the
// application. The other overloads without a reply-to message end up here.
status_t BMessage::SendReply(BMessage* reply, BMessenger replyTo, bigtime_t timeout) {
    if (!reply) {
        return B_BAD_VALUE;
    }
    // A blocked sender takes the reply straight from the slot, so replyTo and timeout play no
    // part. A second reply gets B_DUPLICATE_REPLY.
    if (fTicket && fTicket->slot) {
        return fTicket->Fulfil(*reply) ? B_OK : B_DUPLICATE_REPLY;
    }
    if (fTicket && fTicket->Replied()) {
        return B_DUPLICATE_REPLY;
    }
    // The reply mark is set on a copy, so the caller's message stays as it was and remains the
    // caller's to delete.
    BMessage copy(*reply);
    copy.fIsReply = true;
    if (fReplyTo.IsValid()) {
        return fReplyTo.SendMessage(&copy, replyTo, timeout);
    }
    // A message without a usable reply address is answered to this program's own application
    // object, if there is one.
    if (be_app) {
        return be_app_messenger.SendMessage(&copy, replyTo, timeout);
    }
    return B_BAD_REPLY;
}

status_t BMessage::SendReply(uint32 command, BMessage* replyToReply) {
    BMessage reply(command);
    return SendReply(&reply, replyToReply);
}

// Sends a reply and waits for an answer to it, which needs a real reply address. Unlike the
// overload above, it does not fall back to the application and returns B_BAD_REPLY instead.
status_t BMessage::SendReply(BMessage* reply, BMessage* replyToReply, bigtime_t sendTimeout,
                             bigtime_t replyTimeout) {
    if (!reply) {
        return B_BAD_VALUE;
    }
    if (fTicket && fTicket->slot) {
        // A waiting sender cannot answer in turn; it gets the reply.
        status_t status = fTicket->Fulfil(*reply) ? B_OK : B_DUPLICATE_REPLY;
        if (replyToReply) {
            // Set whether or not the reply was accepted, so the caller never mistakes old content
            // for an answer.
            replyToReply->what = B_NO_REPLY;
        }
        return status;
    }
    if (!fReplyTo.IsValid()) {
        return B_BAD_REPLY;
    }
    BMessage copy(*reply);
    copy.fIsReply = true;
    return fReplyTo.SendMessage(&copy, replyToReply, sendTimeout, replyTimeout);
}

// ---- flattening ----------------------------------------------------------

ssize_t BMessage::FlattenedSize() const {
    return static_cast<ssize_t>(zplatform::Flattener::Size(*this));
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const {
    if (!buffer || size < 0) {
        return B_BAD_VALUE;
    }
    size_t needed = zplatform::Flattener::Size(*this);
    // The format records sizes in 32 bits, so a larger message cannot be described. This is
    // checked before anything is written.
    if (needed > UINT32_MAX) {
        return B_NO_MEMORY;
    }
    if (static_cast<size_t>(size) < needed) {
        return B_NO_MEMORY;
    }
    Writer out(buffer);
    zplatform::Flattener::Write(*this, out);
    return B_OK;
}

status_t BMessage::Flatten(std::string* into) const {
    if (!into) {
        return B_BAD_VALUE;
    }
    // Resized to the exact length because Writer does not check bounds. Earlier content of the
    // string is overwritten.
    into->resize(zplatform::Flattener::Size(*this));
    return Flatten(into->data(), static_cast<ssize_t>(into->size()));
}

status_t BMessage::Unflatten(const char* flatBuffer, ssize_t size) {
    // A null buffer is a caller's mistake and gives B_BAD_VALUE; a buffer shorter than the header
    // gives B_BAD_DATA.
    if (!flatBuffer || size < static_cast<ssize_t>(kHeaderSize)) {
        return flatBuffer ? B_BAD_DATA : B_BAD_VALUE;
    }
    uint32 total = 0;
    std::memcpy(&total, flatBuffer + 4, 4);
    // The recorded total may be smaller than size, so a message can be read from a larger buffer
    // with other bytes after it. It may not exceed the buffer or the limit, and Read is then given
    // just those total bytes.
    if (total > zplatform::kMaxFlattenedMessage || total > static_cast<size_t>(size)) {
        return B_BAD_DATA;
    }
    BMessage result;
    status_t status = zplatform::Flattener::Read(result, flatBuffer, total, 0);
    if (status == B_OK) {
        *this = result;
    }
    return status;
}

// Takes the length from the header itself, so the caller must guarantee that the buffer holds the
// whole message. The magic is tested first, so that the length of something else is not believed.
status_t BMessage::Unflatten(const char* flatBuffer) {
    if (!flatBuffer) {
        return B_BAD_VALUE;
    }
    uint32 magic = 0, total = 0;
    std::memcpy(&magic, flatBuffer, 4);
    if (magic != kFlatMagic) {
        return B_BAD_DATA;
    }
    std::memcpy(&total, flatBuffer + 4, 4);
    return Unflatten(flatBuffer, static_cast<ssize_t>(total));
}

// ---- specifiers ----------------------------------------------------------

status_t BMessage::AddSpecifier(const char* property) {
    // Each of these overloads builds a small message whose command names the kind of specifier. It
    // can live on the stack because AddMessage stores a copy.
    BMessage specifier(B_DIRECT_SPECIFIER);
    specifier.AddString("property", property);
    return AddSpecifier(&specifier);
}

status_t BMessage::AddSpecifier(const char* property, int32 index) {
    BMessage specifier(B_INDEX_SPECIFIER);
    specifier.AddString("property", property);
    specifier.AddInt32("index", index);
    return AddSpecifier(&specifier);
}

status_t BMessage::AddSpecifier(const char* property, int32 index, int32 range) {
    if (range < 0) {
        return B_BAD_VALUE;
    }
    BMessage specifier(B_RANGE_SPECIFIER);
    specifier.AddString("property", property);
    specifier.AddInt32("index", index);
    specifier.AddInt32("range", range);
    return AddSpecifier(&specifier);
}

status_t BMessage::AddSpecifier(const char* property, const char* name) {
    BMessage specifier(B_NAME_SPECIFIER);
    specifier.AddString("property", property);
    specifier.AddString("name", name);
    return AddSpecifier(&specifier);
}

status_t BMessage::AddSpecifier(const BMessage* specifier) {
    if (!specifier) {
        return B_BAD_VALUE;
    }
    // Specifiers work as a stack kept in an ordinary message field, with fCurrentSpecifier as its
    // top. The newest becomes current: after three additions it is 2, and PopSpecifier then steps
    // through 1 and 0 to -1.
    status_t status = AddMessage("specifiers", specifier);
    if (status == B_OK) {
        fCurrentSpecifier = FindField("specifiers")->Count() - 1;
    }
    return status;
}

// Can move the index back up to a specifier that was popped, since popping leaves the field
// intact.
status_t BMessage::SetCurrentSpecifier(int32 index) {
    const Field* field = FindField("specifiers");
    if (!field || field->type != B_MESSAGE_TYPE || index < 0 || index >= field->Count()) {
        return B_BAD_INDEX;
    }
    fCurrentSpecifier = index;
    return B_OK;
}

status_t BMessage::GetCurrentSpecifier(int32* index, BMessage* specifier, int32* whatFound,
                                       const char** property) const {
    if (fCurrentSpecifier < 0) {
        return B_BAD_SCRIPT_SYNTAX;
    }
    const Field* field = FindField("specifiers");
    // The general methods can rename, remove or replace the field behind the index, so it is
    // checked again here before being used.
    if (!field || field->type != B_MESSAGE_TYPE || fCurrentSpecifier >= field->Count()) {
        return B_BAD_SCRIPT_SYNTAX;
    }
    const BMessage& current = *field->messages[static_cast<size_t>(fCurrentSpecifier)];
    if (index) {
        *index = fCurrentSpecifier;
    }
    if (specifier) {
        *specifier = current;
    }
    if (whatFound) {
        *whatFound = static_cast<int32>(current.what);
    }
    if (property) {
        // Points into this message's own copy, which lives as long as the field.
        current.FindString("property", property);
    }
    return B_OK;
}

bool BMessage::HasSpecifiers() const {
    // Reports whether a specifier is still current, not whether the field exists: once all are
    // popped this is false although their data remains.
    return fCurrentSpecifier >= 0;
}

status_t BMessage::PopSpecifier() {
    if (fCurrentSpecifier < 0) {
        return B_BAD_VALUE;
    }
    // Only the index moves; nothing is removed, and the count of the field does not change.
    --fCurrentSpecifier;
    return B_OK;
}

// ---- adding --------------------------------------------------------------

status_t BMessage::AddRect(const char* name, BRect rect) {
    return AddValue(name, B_RECT_TYPE, rect);
}
status_t BMessage::AddPoint(const char* name, BPoint point) {
    return AddValue(name, B_POINT_TYPE, point);
}

status_t BMessage::AddString(const char* name, const char* string) {
    if (!string) {
        return B_BAD_VALUE;
    }
    // The terminator is stored as part of the item, so "abc" takes 4 bytes. FindString can
    // therefore return the stored bytes directly, and ValidItem can insist on the NUL.
    return AddItem(name, B_STRING_TYPE, std::string(string, std::strlen(string) + 1), false);
}

status_t BMessage::AddString(const char* name, const BString& string) {
    return AddString(name, string.String());
}

status_t BMessage::AddInt8(const char* name, int8 value) {
    return AddValue(name, B_INT8_TYPE, value);
}
status_t BMessage::AddUInt8(const char* name, uint8 value) {
    return AddValue(name, B_UINT8_TYPE, value);
}
status_t BMessage::AddInt16(const char* name, int16 value) {
    return AddValue(name, B_INT16_TYPE, value);
}
status_t BMessage::AddUInt16(const char* name, uint16 value) {
    return AddValue(name, B_UINT16_TYPE, value);
}
status_t BMessage::AddInt32(const char* name, int32 value) {
    return AddValue(name, B_INT32_TYPE, value);
}
status_t BMessage::AddUInt32(const char* name, uint32 value) {
    return AddValue(name, B_UINT32_TYPE, value);
}
status_t BMessage::AddInt64(const char* name, int64 value) {
    return AddValue(name, B_INT64_TYPE, value);
}
status_t BMessage::AddUInt64(const char* name, uint64 value) {
    return AddValue(name, B_UINT64_TYPE, value);
}
status_t BMessage::AddBool(const char* name, bool value) {
    // Stored as a byte of 0 or 1, so the item is one byte whatever the size of bool.
    return AddValue(name, B_BOOL_TYPE, static_cast<uint8>(value ? 1 : 0));
}
status_t BMessage::AddFloat(const char* name, float value) {
    return AddValue(name, B_FLOAT_TYPE, value);
}
status_t BMessage::AddDouble(const char* name, double value) {
    return AddValue(name, B_DOUBLE_TYPE, value);
}
status_t BMessage::AddPointer(const char* name, const void* pointer) {
    return AddValue(name, B_POINTER_TYPE,
                    static_cast<uint64>(reinterpret_cast<uintptr_t>(pointer)));
}

namespace {

// Layout: looper token at 0, handler token at 4, team at 8, preferred flag at 12, signature from
// 13 and a final NUL. A three-letter signature gives 17 bytes. MessengerFromBytes uses the same
// offsets, so both must change together.
std::string MessengerBytes(const BMessenger& messenger) {
    std::string bytes;
    int32 looper = messenger.LooperToken();
    int32 handler = messenger.HandlerToken();
    int32 team = messenger.Team();
    bytes += Bytes(looper);
    bytes += Bytes(handler);
    bytes += Bytes(team);
    bytes += static_cast<char>(messenger.TargetsPreferredHandler() ? 1 : 0);
    bytes += messenger.Signature();
    bytes += '\0';
    return bytes;
}

// Reads fixed offsets without checking, so the caller must make sure of at least 14 bytes with a
// terminator at the end.
BMessenger MessengerFromBytes(const std::string& bytes) {
    int32 looper = 0, handler = 0, team = 0;
    std::memcpy(&looper, bytes.data(), 4);
    std::memcpy(&handler, bytes.data() + 4, 4);
    std::memcpy(&team, bytes.data() + 8, 4);
    bool preferred = bytes[12] != 0;
    std::string signature(bytes.c_str() + 13);
    return BMessenger::FromParts(looper, handler, preferred, team, signature);
}

} // namespace

status_t BMessage::AddMessenger(const char* name, BMessenger messenger) {
    return AddItem(name, B_MESSENGER_TYPE, MessengerBytes(messenger), false);
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref) {
    if (!ref) {
        return B_BAD_VALUE;
    }
    // Only the path is kept, with its terminator; FindRef builds a new entry_ref from that text.
    return AddItem(name, B_REF_TYPE,
                   std::string(ref->path.c_str(), std::strlen(ref->path.c_str()) + 1), false);
}

status_t BMessage::AddMessage(const char* name, const BMessage* message) {
    if (!name || !message) {
        return B_BAD_VALUE;
    }
    Field* field = FindField(name);
    if (!field) {
        fFields.push_back(Field{name, B_MESSAGE_TYPE, false, {}, {}});
        field = &fFields.back();
    } else if (field->type != B_MESSAGE_TYPE) {
        return B_BAD_TYPE;
    }
    // The copy separates the stored message from later changes to the caller's, and copying also
    // drops any ticket. The reply address is cleared next, so a nested message says nothing about
    // where to reply.
    auto copy = std::make_shared<BMessage>(*message);
    copy->fReplyTo = BMessenger();
    field->messages.push_back(std::move(copy));
    return B_OK;
}

status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
                           bool isFixedSize, int32 /*count*/) {
    if (!data || numBytes < 0 || type == B_MESSAGE_TYPE) {
        // Message data arrives in flat form and is parsed into a real nested message, because such
        // fields do not hold raw bytes. A parse error is returned and nothing is added.
        if (type == B_MESSAGE_TYPE && data && numBytes >= 0) {
            BMessage nested;
            status_t status = nested.Unflatten(static_cast<const char*>(data), numBytes);
            return status == B_OK ? AddMessage(name, &nested) : status;
        }
        return B_BAD_VALUE;
    }
    std::string bytes(static_cast<const char*>(data), static_cast<size_t>(numBytes));
    // Refuses bytes that the typed Find methods could not read, such as 3 bytes for B_INT32_TYPE
    // or a string without its NUL.
    if (!zplatform::Flattener::ValidItem(type, bytes.data(), bytes.size())) {
        return B_BAD_VALUE;
    }
    return AddItem(name, type, std::move(bytes), isFixedSize);
}

// ---- removing ------------------------------------------------------------

status_t BMessage::RemoveData(const char* name, int32 index) {
    const Field* found = nullptr;
    status_t status = FindItem(name, B_ANY_TYPE, index, &found);
    if (status != B_OK) {
        return status;
    }
    Field* field = const_cast<Field*>(found);
    if (field->type == B_MESSAGE_TYPE) {
        field->messages.erase(field->messages.begin() + index);
    } else {
        field->items.erase(field->items.begin() + index);
    }
    // A field never stays behind empty. ReadField rejects a count of zero, so an empty field would
    // make the flattened message unreadable.
    if (field->Count() == 0) {
        return RemoveName(name);
    }
    // Keeps the current specifier inside the shortened field: with three specifiers and index 2,
    // removing one leaves a count of 2 and moves the index to 1.
    if (field->name == "specifiers" && fCurrentSpecifier >= field->Count()) {
        fCurrentSpecifier = field->Count() - 1;
    }
    return B_OK;
}

status_t BMessage::RemoveName(const char* name) {
    if (!name) {
        return B_BAD_VALUE;
    }
    for (auto it = fFields.begin(); it != fFields.end(); ++it) {
        if (it->name == name) {
            fFields.erase(it);
            // With the field gone no specifier can be current, so the index must not keep its old
            // value.
            if (std::strcmp(name, "specifiers") == 0) {
                fCurrentSpecifier = -1;
            }
            return B_OK;
        }
    }
    return B_NAME_NOT_FOUND;
}

// Clears the fields and the specifier index only; the command, reply address, ticket and drop
// position stay.
status_t BMessage::MakeEmpty() {
    fFields.clear();
    fCurrentSpecifier = -1;
    return B_OK;
}

// ---- finding -------------------------------------------------------------

status_t BMessage::FindRect(const char* n, BRect* v) const {
    // In this group the overloads without an index read item 0, and the typed versions differ
    // mainly in the type code they pass to FindValue.
    return FindRect(n, 0, v);
}
status_t BMessage::FindRect(const char* n, int32 i, BRect* v) const {
    return FindValue(n, B_RECT_TYPE, i, v);
}
status_t BMessage::FindPoint(const char* n, BPoint* v) const {
    return FindPoint(n, 0, v);
}
status_t BMessage::FindPoint(const char* n, int32 i, BPoint* v) const {
    return FindValue(n, B_POINT_TYPE, i, v);
}

status_t BMessage::FindString(const char* n, const char** v) const {
    return FindString(n, 0, v);
}
// Returns a pointer into the message, not a copy. It is valid until that item is replaced or
// removed or the message goes away; the BString overloads copy the text instead.
status_t BMessage::FindString(const char* n, int32 i, const char** v) const {
    const Field* field = nullptr;
    status_t status = FindItem(n, B_STRING_TYPE, i, &field);
    if (status == B_OK && v) {
        *v = field->items[static_cast<size_t>(i)].c_str();
    }
    return status;
}
status_t BMessage::FindString(const char* n, BString* v) const {
    return FindString(n, 0, v);
}
status_t BMessage::FindString(const char* n, int32 i, BString* v) const {
    const char* text = nullptr;
    status_t status = FindString(n, i, &text);
    if (status == B_OK && v) {
        v->SetTo(text);
    }
    return status;
}

status_t BMessage::FindInt8(const char* n, int8* v) const {
    return FindInt8(n, 0, v);
}
status_t BMessage::FindInt8(const char* n, int32 i, int8* v) const {
    return FindValue(n, B_INT8_TYPE, i, v);
}
status_t BMessage::FindUInt8(const char* n, uint8* v) const {
    return FindUInt8(n, 0, v);
}
status_t BMessage::FindUInt8(const char* n, int32 i, uint8* v) const {
    return FindValue(n, B_UINT8_TYPE, i, v);
}
status_t BMessage::FindInt16(const char* n, int16* v) const {
    return FindInt16(n, 0, v);
}
status_t BMessage::FindInt16(const char* n, int32 i, int16* v) const {
    return FindValue(n, B_INT16_TYPE, i, v);
}
status_t BMessage::FindUInt16(const char* n, uint16* v) const {
    return FindUInt16(n, 0, v);
}
status_t BMessage::FindUInt16(const char* n, int32 i, uint16* v) const {
    return FindValue(n, B_UINT16_TYPE, i, v);
}
status_t BMessage::FindInt32(const char* n, int32* v) const {
    return FindInt32(n, 0, v);
}
status_t BMessage::FindInt32(const char* n, int32 i, int32* v) const {
    return FindValue(n, B_INT32_TYPE, i, v);
}
status_t BMessage::FindUInt32(const char* n, uint32* v) const {
    return FindUInt32(n, 0, v);
}
status_t BMessage::FindUInt32(const char* n, int32 i, uint32* v) const {
    return FindValue(n, B_UINT32_TYPE, i, v);
}
status_t BMessage::FindInt64(const char* n, int64* v) const {
    return FindInt64(n, 0, v);
}
status_t BMessage::FindInt64(const char* n, int32 i, int64* v) const {
    return FindValue(n, B_INT64_TYPE, i, v);
}
status_t BMessage::FindUInt64(const char* n, uint64* v) const {
    return FindUInt64(n, 0, v);
}
status_t BMessage::FindUInt64(const char* n, int32 i, uint64* v) const {
    return FindValue(n, B_UINT64_TYPE, i, v);
}
status_t BMessage::FindBool(const char* n, bool* v) const {
    return FindBool(n, 0, v);
}
status_t BMessage::FindBool(const char* n, int32 i, bool* v) const {
    // Read as a byte first, because flat data may hold values other than 0 and 1 and putting those
    // straight into a bool is undefined. Any nonzero byte counts as true.
    uint8 raw = 0;
    status_t status = FindValue(n, B_BOOL_TYPE, i, &raw);
    if (status == B_OK && v) {
        *v = raw != 0;
    }
    return status;
}
status_t BMessage::FindFloat(const char* n, float* v) const {
    return FindFloat(n, 0, v);
}
status_t BMessage::FindFloat(const char* n, int32 i, float* v) const {
    return FindValue(n, B_FLOAT_TYPE, i, v);
}
status_t BMessage::FindDouble(const char* n, double* v) const {
    return FindDouble(n, 0, v);
}
status_t BMessage::FindDouble(const char* n, int32 i, double* v) const {
    return FindValue(n, B_DOUBLE_TYPE, i, v);
}
status_t BMessage::FindPointer(const char* n, void** v) const {
    return FindPointer(n, 0, v);
}
status_t BMessage::FindPointer(const char* n, int32 i, void** v) const {
    // Goes through uint64 because that is the stored width; writing 8 bytes directly into a
    // narrower pointer would overrun it.
    uint64 raw = 0;
    status_t status = FindValue(n, B_POINTER_TYPE, i, &raw);
    if (status == B_OK && v) {
        *v = reinterpret_cast<void*>(static_cast<uintptr_t>(raw));
    }
    return status;
}

status_t BMessage::FindMessenger(const char* n, BMessenger* v) const {
    return FindMessenger(n, 0, v);
}
status_t BMessage::FindMessenger(const char* n, int32 i, BMessenger* v) const {
    const Field* field = nullptr;
    status_t status = FindItem(n, B_MESSENGER_TYPE, i, &field);
    if (status != B_OK) {
        return status;
    }
    const std::string& bytes = field->items[static_cast<size_t>(i)];
    // MessengerFromBytes reads up to offset 13 without checks of its own, so shorter items have to
    // stop here.
    if (bytes.size() < 14) {
        return B_BAD_DATA;
    }
    if (v) {
        *v = MessengerFromBytes(bytes);
    }
    return B_OK;
}

status_t BMessage::FindRef(const char* n, entry_ref* v) const {
    return FindRef(n, 0, v);
}
status_t BMessage::FindRef(const char* n, int32 i, entry_ref* v) const {
    const Field* field = nullptr;
    status_t status = FindItem(n, B_REF_TYPE, i, &field);
    if (status == B_OK && v) {
        *v = entry_ref(field->items[static_cast<size_t>(i)].c_str());
    }
    return status;
}

status_t BMessage::FindMessage(const char* n, BMessage* v) const {
    return FindMessage(n, 0, v);
}
// Hands out a copy, so changing the result does not change the stored message; ReplaceMessage is
// needed to put changes back.
status_t BMessage::FindMessage(const char* n, int32 i, BMessage* v) const {
    const Field* field = nullptr;
    status_t status = FindItem(n, B_MESSAGE_TYPE, i, &field);
    if (status == B_OK && v) {
        *v = *field->messages[static_cast<size_t>(i)];
    }
    return status;
}

status_t BMessage::FindData(const char* n, type_code t, const void** data, ssize_t* size) const {
    return FindData(n, t, 0, data, size);
}

status_t BMessage::FindData(const char* n, type_code t, int32 i, const void** data,
                            ssize_t* size) const {
    const Field* field = nullptr;
    status_t status = FindItem(n, t, i, &field);
    if (status != B_OK) {
        return status;
    }
    // Tested after the lookup because B_ANY_TYPE can also match a message field, and that has no
    // items to point at.
    if (field->type == B_MESSAGE_TYPE) {
        // Nested messages are kept whole; their bytes are not addressable.
        return B_BAD_TYPE;
    }
    // The pointer refers to the message's own bytes and the size covers the whole item, so the
    // string "abc" reports 4.
    const std::string& item = field->items[static_cast<size_t>(i)];
    if (data) {
        *data = item.data();
    }
    if (size) {
        *size = static_cast<ssize_t>(item.size());
    }
    return B_OK;
}

// ---- replacing -----------------------------------------------------------

status_t BMessage::ReplaceRect(const char* n, BRect v) {
    // Replace methods without an index change item 0. None of them creates a field: an unknown
    // name gives B_NAME_NOT_FOUND.
    return ReplaceRect(n, 0, v);
}
status_t BMessage::ReplaceRect(const char* n, int32 i, BRect v) {
    return ReplaceValue(n, B_RECT_TYPE, i, v);
}
status_t BMessage::ReplacePoint(const char* n, BPoint v) {
    return ReplacePoint(n, 0, v);
}
status_t BMessage::ReplacePoint(const char* n, int32 i, BPoint v) {
    return ReplaceValue(n, B_POINT_TYPE, i, v);
}
status_t BMessage::ReplaceString(const char* n, const char* v) {
    return ReplaceString(n, 0, v);
}
status_t BMessage::ReplaceString(const char* n, int32 i, const char* v) {
    // Has to come before strlen, which may not be given null.
    if (!v) {
        return B_BAD_VALUE;
    }
    return ReplaceItem(n, B_STRING_TYPE, i, std::string(v, std::strlen(v) + 1));
}
status_t BMessage::ReplaceString(const char* n, const BString& v) {
    return ReplaceString(n, 0, v.String());
}
status_t BMessage::ReplaceString(const char* n, int32 i, const BString& v) {
    return ReplaceString(n, i, v.String());
}
status_t BMessage::ReplaceInt8(const char* n, int8 v) {
    return ReplaceInt8(n, 0, v);
}
status_t BMessage::ReplaceInt8(const char* n, int32 i, int8 v) {
    return ReplaceValue(n, B_INT8_TYPE, i, v);
}
status_t BMessage::ReplaceUInt8(const char* n, uint8 v) {
    return ReplaceUInt8(n, 0, v);
}
status_t BMessage::ReplaceUInt8(const char* n, int32 i, uint8 v) {
    return ReplaceValue(n, B_UINT8_TYPE, i, v);
}
status_t BMessage::ReplaceInt16(const char* n, int16 v) {
    return ReplaceInt16(n, 0, v);
}
status_t BMessage::ReplaceInt16(const char* n, int32 i, int16 v) {
    return ReplaceValue(n, B_INT16_TYPE, i, v);
}
status_t BMessage::ReplaceUInt16(const char* n, uint16 v) {
    return ReplaceUInt16(n, 0, v);
}
status_t BMessage::ReplaceUInt16(const char* n, int32 i, uint16 v) {
    return ReplaceValue(n, B_UINT16_TYPE, i, v);
}
status_t BMessage::ReplaceInt32(const char* n, int32 v) {
    return ReplaceInt32(n, 0, v);
}
status_t BMessage::ReplaceInt32(const char* n, int32 i, int32 v) {
    return ReplaceValue(n, B_INT32_TYPE, i, v);
}
status_t BMessage::ReplaceUInt32(const char* n, uint32 v) {
    return ReplaceUInt32(n, 0, v);
}
status_t BMessage::ReplaceUInt32(const char* n, int32 i, uint32 v) {
    return ReplaceValue(n, B_UINT32_TYPE, i, v);
}
status_t BMessage::ReplaceInt64(const char* n, int64 v) {
    return ReplaceInt64(n, 0, v);
}
status_t BMessage::ReplaceInt64(const char* n, int32 i, int64 v) {
    return ReplaceValue(n, B_INT64_TYPE, i, v);
}
status_t BMessage::ReplaceUInt64(const char* n, uint64 v) {
    return ReplaceUInt64(n, 0, v);
}
status_t BMessage::ReplaceUInt64(const char* n, int32 i, uint64 v) {
    return ReplaceValue(n, B_UINT64_TYPE, i, v);
}
status_t BMessage::ReplaceBool(const char* n, bool v) {
    return ReplaceBool(n, 0, v);
}
status_t BMessage::ReplaceBool(const char* n, int32 i, bool v) {
    return ReplaceValue(n, B_BOOL_TYPE, i, static_cast<uint8>(v ? 1 : 0));
}
status_t BMessage::ReplaceFloat(const char* n, float v) {
    return ReplaceFloat(n, 0, v);
}
status_t BMessage::ReplaceFloat(const char* n, int32 i, float v) {
    return ReplaceValue(n, B_FLOAT_TYPE, i, v);
}
status_t BMessage::ReplaceDouble(const char* n, double v) {
    return ReplaceDouble(n, 0, v);
}
status_t BMessage::ReplaceDouble(const char* n, int32 i, double v) {
    return ReplaceValue(n, B_DOUBLE_TYPE, i, v);
}
status_t BMessage::ReplacePointer(const char* n, const void* v) {
    return ReplacePointer(n, 0, v);
}
status_t BMessage::ReplacePointer(const char* n, int32 i, const void* v) {
    return ReplaceValue(n, B_POINTER_TYPE, i, static_cast<uint64>(reinterpret_cast<uintptr_t>(v)));
}
status_t BMessage::ReplaceMessenger(const char* n, BMessenger v) {
    return ReplaceMessenger(n, 0, v);
}
status_t BMessage::ReplaceMessenger(const char* n, int32 i, BMessenger v) {
    return ReplaceItem(n, B_MESSENGER_TYPE, i, MessengerBytes(v));
}
status_t BMessage::ReplaceRef(const char* n, const entry_ref* v) {
    return ReplaceRef(n, 0, v);
}
status_t BMessage::ReplaceRef(const char* n, int32 i, const entry_ref* v) {
    if (!v) {
        return B_BAD_VALUE;
    }
    return ReplaceItem(n, B_REF_TYPE, i,
                       std::string(v->path.c_str(), std::strlen(v->path.c_str()) + 1));
}
status_t BMessage::ReplaceMessage(const char* n, const BMessage* v) {
    return ReplaceMessage(n, 0, v);
}
status_t BMessage::ReplaceMessage(const char* n, int32 i, const BMessage* v) {
    if (!v) {
        return B_BAD_VALUE;
    }
    const Field* field = nullptr;
    status_t status = FindItem(n, B_MESSAGE_TYPE, i, &field);
    if (status == B_OK) {
        // Puts a new object in place instead of assigning to the old one, which copies of this
        // message may still share.
        const_cast<Field*>(field)->messages[static_cast<size_t>(i)] =
            std::make_shared<BMessage>(*v);
    }
    return status;
}
status_t BMessage::ReplaceData(const char* n, type_code t, const void* d, ssize_t s) {
    return ReplaceData(n, t, 0, d, s);
}
status_t BMessage::ReplaceData(const char* n, type_code t, int32 i, const void* d, ssize_t s) {
    // Unlike AddData, this does not parse flat bytes into a nested message; ReplaceMessage takes a
    // message object for that.
    if (!d || s < 0 || t == B_MESSAGE_TYPE) {
        return B_BAD_VALUE;
    }
    std::string bytes(static_cast<const char*>(d), static_cast<size_t>(s));
    if (!zplatform::Flattener::ValidItem(t, bytes.data(), bytes.size())) {
        return B_BAD_VALUE;
    }
    return ReplaceItem(n, t, i, std::move(bytes));
}

// ---- presence ------------------------------------------------------------

bool BMessage::HasData(const char* name, type_code type, int32 index) const {
    // The found field is thrown away and only the status counts. The typed Has methods below
    // answer false for a field of another type, and B_ANY_TYPE makes this a test for name and
    // index alone.
    const Field* field = nullptr;
    return FindItem(name, type, index, &field) == B_OK;
}
bool BMessage::HasRect(const char* n, int32 i) const {
    return HasData(n, B_RECT_TYPE, i);
}
bool BMessage::HasPoint(const char* n, int32 i) const {
    return HasData(n, B_POINT_TYPE, i);
}
bool BMessage::HasString(const char* n, int32 i) const {
    return HasData(n, B_STRING_TYPE, i);
}
bool BMessage::HasInt8(const char* n, int32 i) const {
    return HasData(n, B_INT8_TYPE, i);
}
bool BMessage::HasUInt8(const char* n, int32 i) const {
    return HasData(n, B_UINT8_TYPE, i);
}
bool BMessage::HasInt16(const char* n, int32 i) const {
    return HasData(n, B_INT16_TYPE, i);
}
bool BMessage::HasUInt16(const char* n, int32 i) const {
    return HasData(n, B_UINT16_TYPE, i);
}
bool BMessage::HasInt32(const char* n, int32 i) const {
    return HasData(n, B_INT32_TYPE, i);
}
bool BMessage::HasUInt32(const char* n, int32 i) const {
    return HasData(n, B_UINT32_TYPE, i);
}
bool BMessage::HasInt64(const char* n, int32 i) const {
    return HasData(n, B_INT64_TYPE, i);
}
bool BMessage::HasUInt64(const char* n, int32 i) const {
    return HasData(n, B_UINT64_TYPE, i);
}
bool BMessage::HasBool(const char* n, int32 i) const {
    return HasData(n, B_BOOL_TYPE, i);
}
bool BMessage::HasFloat(const char* n, int32 i) const {
    return HasData(n, B_FLOAT_TYPE, i);
}
bool BMessage::HasDouble(const char* n, int32 i) const {
    return HasData(n, B_DOUBLE_TYPE, i);
}
bool BMessage::HasPointer(const char* n, int32 i) const {
    return HasData(n, B_POINTER_TYPE, i);
}
bool BMessage::HasMessenger(const char* n, int32 i) const {
    return HasData(n, B_MESSENGER_TYPE, i);
}
bool BMessage::HasRef(const char* n, int32 i) const {
    return HasData(n, B_REF_TYPE, i);
}
bool BMessage::HasMessage(const char* n, int32 i) const {
    return HasData(n, B_MESSAGE_TYPE, i);
}

// ---- values with defaults ------------------------------------------------

bool BMessage::GetBool(const char* n, bool d) const {
    return GetBool(n, 0, d);
}
bool BMessage::GetBool(const char* n, int32 i, bool d) const {
    // The default doubles as the output variable. Find writes to it only on success, so a missing
    // name, wrong type or bad index returns the default unchanged. The other Get methods work the
    // same way.
    FindBool(n, i, &d);
    return d;
}
int8 BMessage::GetInt8(const char* n, int8 d) const {
    FindInt8(n, &d);
    return d;
}
int16 BMessage::GetInt16(const char* n, int16 d) const {
    FindInt16(n, &d);
    return d;
}
int32 BMessage::GetInt32(const char* n, int32 d) const {
    return GetInt32(n, 0, d);
}
int32 BMessage::GetInt32(const char* n, int32 i, int32 d) const {
    FindInt32(n, i, &d);
    return d;
}
uint32 BMessage::GetUInt32(const char* n, uint32 d) const {
    FindUInt32(n, &d);
    return d;
}
int64 BMessage::GetInt64(const char* n, int64 d) const {
    FindInt64(n, &d);
    return d;
}
float BMessage::GetFloat(const char* n, float d) const {
    FindFloat(n, &d);
    return d;
}
double BMessage::GetDouble(const char* n, double d) const {
    FindDouble(n, &d);
    return d;
}
const char* BMessage::GetString(const char* n, const char* d) const {
    return GetString(n, 0, d);
}
const char* BMessage::GetString(const char* n, int32 i, const char* d) const {
    // The result points either into the message or to the caller's own default, so it must not be
    // freed and may not outlive its source.
    FindString(n, i, &d);
    return d;
}
const void* BMessage::GetPointer(const char* n, const void* d) const {
    // FindPointer needs a non-const output, so the cast is made on a local. The address is only
    // passed through and never followed.
    void* p = const_cast<void*>(d);
    FindPointer(n, &p);
    return p;
}
BRect BMessage::GetRect(const char* n, const BRect& d) const {
    BRect r = d;
    FindRect(n, &r);
    return r;
}
BPoint BMessage::GetPoint(const char* n, const BPoint& d) const {
    BPoint p = d;
    FindPoint(n, &p);
    return p;
}

status_t BMessage::SetBool(const char* n, bool v) {
    // Presence is tested for any type, so a field of another type goes to Replace and gives
    // B_BAD_TYPE rather than being converted. Only item 0 changes: setting 9 on a field holding 5
    // and 6 leaves 9 and 6. The other Set methods follow the same pattern.
    return HasData(n, B_ANY_TYPE) ? ReplaceBool(n, v) : AddBool(n, v);
}
status_t BMessage::SetInt32(const char* n, int32 v) {
    return HasData(n, B_ANY_TYPE) ? ReplaceInt32(n, v) : AddInt32(n, v);
}
status_t BMessage::SetInt64(const char* n, int64 v) {
    return HasData(n, B_ANY_TYPE) ? ReplaceInt64(n, v) : AddInt64(n, v);
}
status_t BMessage::SetString(const char* n, const char* v) {
    return HasData(n, B_ANY_TYPE) ? ReplaceString(n, v) : AddString(n, v);
}
status_t BMessage::SetRect(const char* n, const BRect& v) {
    return HasData(n, B_ANY_TYPE) ? ReplaceRect(n, v) : AddRect(n, v);
}

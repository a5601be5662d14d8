/*
 * Keeps typed attributes for a file, either as user extended attributes or as entries of a
 * companion file. Get, Put, Remove and List try the extended attributes first and turn to the
 * companion only when it is forced or the file system reports no support; other errors go straight
 * back to the caller. A companion is changed by reading its whole map, editing it and writing it
 * back, so Put and Remove hold Lock() throughout. Companions are found by name alone, so whoever
 * renames or deletes a file has to report it through EntryRenamed or EntryRemoved.
 */
#include "AttributeStore.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Path.h"

namespace zplatform {

namespace {

constexpr const char kXattrPrefix[] = "user.";
// Subtracting 1 drops the terminating zero, so this is 5 and an attribute name may have up to 250
// bytes.
constexpr size_t kXattrPrefixLength = sizeof kXattrPrefix - 1;
constexpr size_t kTypeCodeSize = sizeof(type_code);
// Linux limits an extended attribute name to 255 bytes, prefix included.
constexpr size_t kMaxNameLength = 255 - kXattrPrefixLength;

// Companion file layout: the magic line, then per entry the name length
// (uint32), the name, the type code (uint32), the value length (uint32) and
// the value; integers little-endian.
constexpr char kCompanionMagic[] = "ZABO-ATTRIBUTES 1\n";
constexpr size_t kCompanionMagicLength = sizeof kCompanionMagic - 1;

// Atomic because Get and List read it without holding Lock().
std::atomic<bool> gCompanionForced{false};

using AttributeMap = std::map<std::string, StoredAttribute>;

bool Unsupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

std::string XattrName(const std::string& name) {
    return kXattrPrefix + name;
}

// Follows links, so a link whose target is gone counts as missing.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// ---- extended attributes -------------------------------------------------

// Reads a raw value; returns 0 or an errno value.
int ReadXattr(const std::string& path, const std::string& key, std::vector<uint8_t>* value) {
    // The size is asked for first and the value read second. If the value grows in between, the
    // read fails with ERANGE and both steps are repeated, at most four times; if it shrinks, the
    // second resize trims the buffer.
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = getxattr(path.c_str(), key.c_str(), nullptr, 0);
        if (size < 0) {
            return errno;
        }
        value->resize(static_cast<size_t>(size));
        ssize_t read = getxattr(path.c_str(), key.c_str(), value->data(), value->size());
        if (read >= 0) {
            value->resize(static_cast<size_t>(read));
            return 0;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
    return ERANGE;
}

// Lists the raw names; returns 0 or an errno value.
int ListXattrs(const std::string& path, std::vector<std::string>* keys) {
    std::vector<char> buffer;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = listxattr(path.c_str(), nullptr, 0);
        if (size < 0) {
            return errno;
        }
        buffer.resize(static_cast<size_t>(size));
        ssize_t read = listxattr(path.c_str(), buffer.data(), buffer.size());
        if (read >= 0) {
            buffer.resize(static_cast<size_t>(read));
            // The kernel packs the names one after another, each ended by a zero byte. For
            // "user.a" and "user.bc" the buffer holds 15 bytes: the first name starts at 0 with
            // length 6, the next at 7 with length 7, and the loop ends at 15.
            for (size_t start = 0; start < buffer.size();) {
                size_t length = strnlen(buffer.data() + start, buffer.size() - start);
                keys->emplace_back(buffer.data() + start, length);
                start += length + 1;
            }
            return 0;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
    return ERANGE;
}

// Puts the type code in front of the data, in host byte order, unlike the little-endian companion
// format. An attribute with no data still stores its type code, which keeps it distinct from a
// missing one.
std::vector<uint8_t> EncodeValue(const StoredAttribute& attribute) {
    std::vector<uint8_t> value(kTypeCodeSize + attribute.data.size());
    memcpy(value.data(), &attribute.type, kTypeCodeSize);
    std::copy(attribute.data.begin(), attribute.data.end(), value.begin() + kTypeCodeSize);
    return value;
}

// A value written by another program (no type code in front) is not ours.
status_t DecodeValue(const std::vector<uint8_t>& value, StoredAttribute* out) {
    if (value.size() < kTypeCodeSize) {
        return B_BAD_DATA;
    }
    // A value of exactly kTypeCodeSize bytes is valid and gives a type with empty data.
    memcpy(&out->type, value.data(), kTypeCodeSize);
    out->data.assign(value.begin() + kTypeCodeSize, value.end());
    return B_OK;
}

// ---- companion files -----------------------------------------------------

std::string CompanionFolder(const std::string& path) {
    return ParentOf(path) + "/" + AttributeStore::kCompanionFolder;
}

// For "/a/b.txt" this is "/a/.zabo-attributes/b.txt". The name depends only on the path, so it
// must be moved when the file is.
std::string CompanionPath(const std::string& path) {
    return CompanionFolder(path) + "/" + LeafOf(path);
}

// Writes the lowest byte first whatever the host order: 300 becomes the bytes 44, 1, 0, 0.
void AppendUint32(std::string* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out->push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

bool TakeUint32(const std::string& in, size_t* offset, uint32_t* value) {
    // The offset never passes the end of the input, so this subtraction cannot wrap. On failure
    // the offset stays where it was.
    if (in.size() - *offset < 4) {
        return false;
    }
    *value = 0;
    // The inner cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the
    // higher bytes.
    for (int i = 0; i < 4; ++i) {
        *value |= static_cast<uint32_t>(static_cast<uint8_t>(in[*offset + i])) << (8 * i);
    }
    *offset += 4;
    return true;
}

bool TakeBytes(const std::string& in, size_t* offset, uint32_t length, std::string* bytes) {
    // Comparing with what is left, before anything is copied, means a damaged length of several
    // gigabytes is refused without allocating it.
    if (in.size() - *offset < length) {
        return false;
    }
    bytes->assign(in, *offset, length);
    *offset += length;
    return true;
}

// Parses a companion file; entries up to the first damaged one are kept.
AttributeMap ParseCompanion(const std::string& contents) {
    AttributeMap entries;
    // Contents shorter than the magic line also compare as different, so past this point the
    // starting offset lies within the string.
    if (contents.compare(0, kCompanionMagicLength, kCompanionMagic) != 0) {
        return entries;
    }
    size_t offset = kCompanionMagicLength;
    while (offset < contents.size()) {
        uint32_t nameLength = 0;
        uint32_t type = 0;
        uint32_t valueLength = 0;
        std::string name;
        std::string value;
        // The order of these calls is the file layout, as each one moves the offset on. A name of
        // 2 bytes with a value of 3 takes 4 + 2 + 4 + 4 + 3 = 17 bytes. Nothing enters the map
        // until the whole entry has been read.
        if (!TakeUint32(contents, &offset, &nameLength) || nameLength == 0 ||
            nameLength > kMaxNameLength || !TakeBytes(contents, &offset, nameLength, &name) ||
            name.find('\0') != std::string::npos || !TakeUint32(contents, &offset, &type) ||
            !TakeUint32(contents, &offset, &valueLength) ||
            !TakeBytes(contents, &offset, valueLength, &value)) {
            break;
        }
        // If a name occurs twice, the later entry replaces the earlier one.
        StoredAttribute& attribute = entries[name];
        attribute.type = type;
        attribute.data.assign(value.begin(), value.end());
    }
    return entries;
}

// The map is sorted by name, so equal sets of attributes give identical bytes. The field order
// must match what ParseCompanion reads.
std::string SerializeCompanion(const AttributeMap& entries) {
    std::string out(kCompanionMagic, kCompanionMagicLength);
    for (const auto& [name, attribute] : entries) {
        AppendUint32(&out, static_cast<uint32_t>(name.size()));
        out += name;
        AppendUint32(&out, attribute.type);
        AppendUint32(&out, static_cast<uint32_t>(attribute.data.size()));
        out.append(attribute.data.begin(), attribute.data.end());
    }
    return out;
}

status_t ReadWholeFile(const std::string& path, std::string* contents) {
    // O_NOFOLLOW makes the open fail when a symbolic link stands where the companion should be.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno_to_status(errno);
    }
    char buffer[8192];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) {
        contents->append(buffer, static_cast<size_t>(count));
    }
    // errno is saved before close, which may overwrite it.
    int error = count < 0 ? errno : 0;
    close(fd);
    return errno_to_status(error);
}

status_t ReadCompanion(const std::string& path, AttributeMap* entries) {
    std::string contents;
    status_t status = ReadWholeFile(CompanionPath(path), &contents);
    // No companion simply means no attributes: the map stays empty and the call succeeds.
    if (status == B_ENTRY_NOT_FOUND) {
        return B_OK;
    }
    if (status != B_OK) {
        return status;
    }
    *entries = ParseCompanion(contents);
    return B_OK;
}

// The companion entries of a file that must exist itself.
status_t ReadCompanionOfFile(const std::string& path, AttributeMap* entries) {
    // Without this test a missing file would look like one without attributes, and Put would
    // create a companion for it.
    if (!Exists(path)) {
        return B_ENTRY_NOT_FOUND;
    }
    return ReadCompanion(path, entries);
}

status_t WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t count = write(fd, data.data() + done, data.size() - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno_to_status(errno);
        }
        // write may accept only part of the data, so the loop goes on from the first byte not yet
        // written.
        done += static_cast<size_t>(count);
    }
    return B_OK;
}

// Replaces the companion file through a temporary file and a rename, so a
// crash never leaves it half written. An empty set removes the file.
status_t WriteCompanion(const std::string& path, const AttributeMap& entries) {
    std::string folder = CompanionFolder(path);
    std::string companion = CompanionPath(path);
    if (entries.empty()) {
        // A companion that is already absent is the wanted result, so ENOENT is no error.
        if (unlink(companion.c_str()) != 0 && errno != ENOENT) {
            return errno_to_status(errno);
        }
        rmdir(folder.c_str()); // only succeeds once the folder is empty
        return B_OK;
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno_to_status(errno);
    }
    // The temporary lives in the companion folder itself, so the rename does not cross file
    // systems. mkostemp fills in the X characters in place, leaving the real name in this string.
    std::string temporary =
        folder + "/." + LeafOf(path).substr(0, 200) + AttributeStore::kTemporaryMarker + "XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno_to_status(errno);
    }
    status_t status = WriteAll(fd, SerializeCompanion(entries));
    // Each step runs only while status is B_OK, so the first failure is the one returned, and the
    // temporary file is removed below. Syncing before the rename keeps a crash from exposing an
    // incomplete companion.
    if (status == B_OK && fsync(fd) != 0) {
        status = errno_to_status(errno);
    }
    close(fd);
    if (status == B_OK && rename(temporary.c_str(), companion.c_str()) != 0) {
        status = errno_to_status(errno);
    }
    if (status != B_OK) {
        unlink(temporary.c_str());
    }
    return status;
}

bool UseCompanion() {
    return gCompanionForced.load();
}

} // namespace

// Recursive because EntryRenamed calls EntryRemoved while it already holds the lock.
std::recursive_mutex& AttributeStore::Lock() {
    static std::recursive_mutex lock;
    return lock;
}

// Affects the operations that start afterwards; attributes already stored are not moved between
// the two stores.
void AttributeStore::SetCompanionForced(bool forced) {
    gCompanionForced = forced;
}

bool AttributeStore::CompanionForced() {
    return gCompanionForced.load();
}

bool AttributeStore::IsInternalName(const char* leaf) {
    if (!leaf) {
        return false;
    }
    if (strcmp(leaf, kCompanionFolder) == 0) {
        return true;
    }
    // Both conditions are needed: ".a.txt.zabo-tmp-Q1w2E3" is internal, while "a.zabo-tmp-1"
    // without the leading dot is an ordinary name.
    return leaf[0] == '.' && strstr(leaf, kTemporaryMarker) != nullptr;
}

status_t AttributeStore::CheckName(const char* name) {
    if (!name || !*name) {
        return B_BAD_VALUE;
    }
    // Counted in bytes without the prefix. Get, Put and Remove do not call this themselves, so
    // names are to be checked beforehand; ParseCompanion stops at an entry whose name is empty or
    // over the same limit.
    if (strlen(name) > kMaxNameLength) {
        return B_NAME_TOO_LONG;
    }
    return B_OK;
}

status_t AttributeStore::Get(const std::string& path, const std::string& name,
                             StoredAttribute* out) {
    if (!UseCompanion()) {
        std::vector<uint8_t> value;
        int error = ReadXattr(path, XattrName(name), &value);
        if (error == 0) {
            return DecodeValue(value, out);
        }
        // The file system supports attributes and has none by this name, so the companion is not
        // consulted.
        if (error == ENODATA) {
            return B_ENTRY_NOT_FOUND;
        }
        if (!Unsupported(error)) {
            return errno_to_status(error);
        }
    }
    AttributeMap entries;
    status_t status = ReadCompanionOfFile(path, &entries);
    if (status != B_OK) {
        return status;
    }
    auto found = entries.find(name);
    if (found == entries.end()) {
        return B_ENTRY_NOT_FOUND;
    }
    *out = found->second;
    return B_OK;
}

status_t AttributeStore::Put(const std::string& path, const std::string& name,
                             const StoredAttribute& attribute) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!UseCompanion()) {
        std::vector<uint8_t> value = EncodeValue(attribute);
        // Flags of 0 let the call create the attribute or replace an existing one.
        if (setxattr(path.c_str(), XattrName(name).c_str(), value.data(), value.size(), 0) == 0) {
            return B_OK;
        }
        if (!Unsupported(errno)) {
            return errno_to_status(errno);
        }
    }
    AttributeMap entries;
    status_t status = ReadCompanionOfFile(path, &entries);
    if (status != B_OK) {
        return status;
    }
    // Replaces one entry in the full map, so the file's other attributes are written back
    // unchanged.
    entries[name] = attribute;
    return WriteCompanion(path, entries);
}

status_t AttributeStore::Remove(const std::string& path, const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!UseCompanion()) {
        if (removexattr(path.c_str(), XattrName(name).c_str()) == 0) {
            return B_OK;
        }
        if (errno == ENODATA) {
            return B_ENTRY_NOT_FOUND;
        }
        if (!Unsupported(errno)) {
            return errno_to_status(errno);
        }
    }
    AttributeMap entries;
    status_t status = ReadCompanionOfFile(path, &entries);
    if (status != B_OK) {
        return status;
    }
    if (entries.erase(name) == 0) {
        return B_ENTRY_NOT_FOUND;
    }
    // When the last entry was erased, the map is empty and WriteCompanion deletes the file instead
    // of writing it.
    return WriteCompanion(path, entries);
}

status_t AttributeStore::List(const std::string& path, std::vector<std::string>* names) {
    names->clear();
    if (!UseCompanion()) {
        std::vector<std::string> keys;
        int error = ListXattrs(path, &keys);
        if (error == 0) {
            for (const std::string& key : keys) {
                // Names from other namespaces, such as "security.", are left out, and so is a bare
                // "user." with nothing after it.
                if (key.compare(0, kXattrPrefixLength, kXattrPrefix) == 0 &&
                    key.size() > kXattrPrefixLength) {
                    names->push_back(key.substr(kXattrPrefixLength));
                }
            }
            // The kernel promises no order; the companion branch needs no sort because its map is
            // already ordered.
            std::sort(names->begin(), names->end());
            return B_OK;
        }
        if (!Unsupported(error)) {
            return errno_to_status(error);
        }
    }
    AttributeMap entries;
    status_t status = ReadCompanionOfFile(path, &entries);
    // On failure the map is still empty, so this adds nothing and the error is returned with an
    // empty list.
    for (const auto& entry : entries) {
        names->push_back(entry.first);
    }
    return status;
}

// Takes no lock itself; Commit holds Lock() across this call and the rename that follows, so no
// Put can fall between them.
status_t AttributeStore::CarryOver(const std::string& from, const std::string& to) {
    // A missing source is a file being created, which has nothing to carry over.
    if (UseCompanion() || !Exists(from)) {
        return B_OK;
    }
    std::vector<std::string> keys;
    int error = ListXattrs(from, &keys);
    if (Unsupported(error)) {
        return B_OK;
    }
    if (error != 0) {
        return errno_to_status(error);
    }
    for (const std::string& key : keys) {
        if (key.compare(0, kXattrPrefixLength, kXattrPrefix) != 0) {
            continue; // only the user namespace is ours to copy
        }
        std::vector<uint8_t> value;
        error = ReadXattr(from, key, &value);
        // The attribute was removed after the names were listed, so there is nothing left to copy.
        if (error == ENODATA) {
            continue;
        }
        if (error != 0) {
            return errno_to_status(error);
        }
        // Raw values are copied without decoding, so those written by other programs survive as
        // well. A failure ends the copy and is reported, which makes Commit keep the old file.
        if (setxattr(to.c_str(), key.c_str(), value.data(), value.size(), 0) != 0) {
            return errno_to_status(errno);
        }
    }
    return B_OK;
}

void AttributeStore::EntryRenamed(const std::string& from, const std::string& to) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    std::string oldCompanion = CompanionPath(from);
    std::string newCompanion = CompanionPath(to);
    // Looks for companions whatever the current mode is, since a file may have one from a time
    // when they were in use. The rename also replaces a companion that the destination name
    // already had.
    if (Exists(oldCompanion)) {
        if (mkdir(CompanionFolder(to).c_str(), 0700) == 0 || errno == EEXIST) {
            rename(oldCompanion.c_str(), newCompanion.c_str());
        }
        // After a rename within one folder this folder still holds the moved companion, so rmdir
        // fails and changes nothing.
        rmdir(CompanionFolder(from).c_str());
    } else if (Exists(newCompanion)) {
        // The renamed file replaced one that had attributes of its own.
        EntryRemoved(to);
    }
}

void AttributeStore::EntryRemoved(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // If there was no companion to delete, the folder is left alone. rmdir removes it only when no
    // other file's companion remains.
    if (unlink(CompanionPath(path).c_str()) == 0) {
        rmdir(CompanionFolder(path).c_str());
    }
}

} // namespace zplatform

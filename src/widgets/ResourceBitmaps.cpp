/*
 * Turns archived bitmaps in the program's resources into BBitmap objects. Both public functions go
 * through Load, which also reports why it failed; GetBitmapFromResources then ends the program
 * with an alert, while FindBitmapInResources returns null. The caller owns the bitmap either way.
 */
#include "ResourceBitmaps.h"

#include <Alert.h>
#include <Bitmap.h>
#include <Message.h>
#include <Resources.h>

#include <cstdlib>
#include <memory>

#include "Locale.h"

namespace {

enum class Failure { None, NoResources, NoPicture };

const char* TextOf(Locale* locale, const char* key, const char* english) {
    const char* text = locale ? locale->FindString(key) : "";
    return text && *text ? text : english;
}

std::unique_ptr<BBitmap> Load(int32 id, Failure& failure) {
    BResources* resources = zplatform::ApplicationResources();
    if (!resources || resources->InitCheck() != B_OK) {
        failure = Failure::NoResources;
        return nullptr;
    }
    size_t size = 0;
    const void* data = resources->LoadResource(kBitmapResourceType, id, &size);
    // Set ahead of the checks, so that each early return below reports a picture problem; only a
    // valid bitmap resets it to None.
    failure = Failure::NoPicture;
    if (!data || size == 0) {
        return nullptr;
    }
    BMessage archive;
    if (archive.Unflatten(static_cast<const char*>(data), static_cast<ssize_t>(size)) != B_OK) {
        return nullptr;
    }
    auto bitmap = std::make_unique<BBitmap>(&archive);
    if (!bitmap->IsValid()) {
        return nullptr;
    }
    failure = Failure::None;
    return bitmap;
}

[[noreturn]] void GiveUp(Failure failure, Locale* locale) {
    const char* text = failure == Failure::NoResources
                           ? TextOf(locale, "text201", "Error opening resource file.")
                           : TextOf(locale, "text200", "Error while reading resource from file.");
    auto* alert = new BAlert("", text, TextOf(locale, "okbutton", "OK"), nullptr, nullptr,
                             B_WIDTH_AS_USUAL, B_INFO_ALERT);
    // Go without an invoker waits for the button, so the user can read the text before the program
    // exits.
    alert->Go();
    std::exit(1);
}

} // namespace

void GetBitmapFromResources(BBitmap*& out, int32 id, Locale* locale) {
    Failure failure = Failure::None;
    std::unique_ptr<BBitmap> bitmap = Load(id, failure);
    if (!bitmap) {
        GiveUp(failure, locale);
    }
    out = bitmap.release();
}

BBitmap* FindBitmapInResources(int32 id) {
    Failure failure = Failure::None;
    return Load(id, failure).release();
}

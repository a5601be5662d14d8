#pragma once
// The pictures bound into the program: archived BBitmaps of resource type
// 'RAWT', by id.

#include <SupportDefs.h>

class BBitmap;
class Locale;

// Resource ids of the pictures the program loads.
enum : int32 {
    kBannerBitmapId = 42,        // 190 x 66, top of the login window
    kTrayBitmapId = 962,         // 16 x 16, the tray icon
    kTrayFlashBitmapId = 963,    // 16 x 16, the tray icon's second flash phase
    kFirstStatusBitmapId = 3701, // 11 x 10 each: Available ... Do Not Disturb
    kStatusBitmapIdCount = 6,
};

constexpr uint32 kBitmapResourceType = 'RAWT';

// Sets out to a new bitmap (owned by the caller) built from resource
// ('RAWT', id). A program whose resources are missing, or lack that picture
// or hold it unreadable, cannot go on: an alert says so (texts "text201" or
// "text200" and "okbutton" from locale, English when locale is null) and the
// program ends with status 1.
void GetBitmapFromResources(BBitmap*& out, int32 id, Locale* locale);

// The same picture, or null when it is missing or unreadable; for pictures
// the program can do without (the status icons).
BBitmap* FindBitmapInResources(int32 id);

#pragma once
// BBitmap: an image in one of Be's colour spaces, held in memory row by row
// (BytesPerRow() padded to 4 bytes). Archives as "_frame", "_cspace",
// "_bmflags", "_rowbytes" and "_data"; an archive whose data does not fit its
// frame and colour space gives an invalid bitmap, never a read past the data.

#include <Archivable.h>
#include <Rect.h>

#include <vector>

#include "GraphicsDefs.h"

class QImage;

class BBitmap : public BArchivable {
public:
    BBitmap(BRect bounds, color_space space, bool acceptsViews = false,
            bool needsContiguous = false);
    BBitmap(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow = -1);
    BBitmap(const BBitmap* source);
    explicit BBitmap(BMessage* archive);
    virtual ~BBitmap();

    static BArchivable* Instantiate(BMessage* archive);
    status_t Archive(BMessage* archive, bool deep = true) const override;

    status_t InitCheck() const { return fStatus; }
    bool IsValid() const { return fStatus == B_OK; }
    BRect Bounds() const { return fBounds; }
    color_space ColorSpace() const { return fSpace; }
    void* Bits() { return fBits.empty() ? nullptr : fBits.data(); }
    const void* Bits() const { return fBits.empty() ? nullptr : fBits.data(); }
    int32 BitsLength() const { return static_cast<int32>(fBits.size()); }
    int32 BytesPerRow() const { return fBytesPerRow; }
    // Copies length bytes into the bits from offset (only colour space `space`
    // equal to the bitmap's is taken as is).
    void SetBits(const void* data, int32 length, int32 offset, color_space space);
    status_t ImportBits(const void* data, int32 length, int32 bytesPerRow, int32 offset,
                        color_space space);

    // A Qt image over a copy of the bits (null when the bitmap is invalid).
    QImage ToQImage() const;
    // A bitmap (B_RGBA32) holding a Qt image.
    static BBitmap* FromQImage(const QImage& image);

private:
    void Allocate(BRect bounds, color_space space, int32 bytesPerRow);

    BRect fBounds;
    color_space fSpace = B_NO_COLOR_SPACE;
    int32 fBytesPerRow = 0;
    uint32 fFlags = 0;
    std::vector<uint8> fBits;
    status_t fStatus = B_NO_INIT;
};

// Bytes per pixel of a colour space, or 0 for an unsupported one.
int32 bytes_per_pixel(color_space space);

/*
 * Holds an image as one zero-filled byte vector and converts it to and from BMessage archives and
 * QImage. Allocate checks the frame and colour space, fixes the row stride and sets fStatus; only
 * the constructor that copies another bitmap takes those fields from its source instead. Archive,
 * SetBits and ToQImage refuse a bitmap whose status is not B_OK. Rows lie fBytesPerRow apart, so
 * pixel code must step by that stride, not by width times pixel size.
 */
#include "Bitmap.h"

#include <Message.h>

#include <QImage>

#include <cmath>
#include <cstring>

ZPLATFORM_REGISTER_ARCHIVABLE(BBitmap);

namespace {

// Allocate compares this with Width() and Height(), which are one less than the pixel count, so a
// frame from 0 to 16383 (16384 pixels) still passes.
constexpr int32 kMaxSide = 16384;

// Rounds the packed row up to a multiple of 4: five B_RGB24 pixels take 15 bytes, and (15 + 3) &
// ~3 gives 16. A result of 0 marks an unsupported space, which Allocate turns into B_BAD_VALUE.
int32 RowBytesFor(color_space space, int32 width) {
    const int32 bpp = bytes_per_pixel(space);
    if (bpp == 0) {
        return 0;
    }
    return ((width * bpp) + 3) & ~3;
}

} // namespace

int32 bytes_per_pixel(color_space space) {
    switch (space) {
    case B_RGB32:
    case B_RGBA32:
    case B_RGB32_BIG:
    case B_RGBA32_BIG:
        return 4;
    case B_RGB24:
        return 3;
    case B_RGB16:
    case B_RGB15:
    case B_RGBA15:
        return 2;
    case B_CMAP8:
    case B_GRAY8:
        return 1;
    default:
        return 0;
    }
}

BBitmap::BBitmap(BRect bounds, color_space space, bool, bool) {
    Allocate(bounds, space, -1);
}

BBitmap::BBitmap(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow) : fFlags(flags) {
    Allocate(bounds, space, bytesPerRow);
}

BBitmap::BBitmap(const BBitmap* source) {
    if (!source || !source->IsValid()) {
        fStatus = B_BAD_VALUE;
        return;
    }
    fBounds = source->fBounds;
    fSpace = source->fSpace;
    fBytesPerRow = source->fBytesPerRow;
    fFlags = source->fFlags;
    fBits = source->fBits;
    fStatus = B_OK;
}

BBitmap::BBitmap(BMessage* archive) : BArchivable(archive) {
    BRect frame;
    int32 space = 0;
    if (!archive || archive->FindRect("_frame", &frame) != B_OK ||
        archive->FindInt32("_cspace", &space) != B_OK) {
        fStatus = B_BAD_VALUE;
        return;
    }
    int32 flags = 0;
    archive->FindInt32("_bmflags", &flags);
    fFlags = static_cast<uint32>(flags);
    // The new bits get the smallest padded stride, not the archived one, so the loop at the end
    // copies between two strides that may differ.
    Allocate(frame, static_cast<color_space>(space), -1);
    if (fStatus != B_OK) {
        return;
    }
    const void* data = nullptr;
    ssize_t size = 0;
    if (archive->FindData("_data", B_RAW_TYPE, &data, &size) != B_OK || !data) {
        fStatus = B_BAD_DATA;
        return;
    }
    int32 rowBytes = fBytesPerRow;
    archive->FindInt32("_rowbytes", &rowBytes);
    const int32 height = fBounds.IntegerHeight() + 1;
    const int32 minRow = RowBytesFor(fSpace, fBounds.IntegerWidth() + 1);
    // The 3 bytes of slack admit rows saved without padding, and a last row that lacks its
    // padding. With a 16-byte stride and two rows, 31 bytes pass because 32 <= 31 + 3. The product
    // is taken in int64 since an archived stride could overflow int32.
    if (rowBytes < minRow - 3 || rowBytes <= 0 ||
        static_cast<int64>(rowBytes) * height > static_cast<int64>(size) + 3) {
        // Too little data for the frame: refuse rather than guess.
        fStatus = B_BAD_DATA;
        return;
    }
    const auto* source = static_cast<const uint8*>(data);
    const int32 copy = std::min(rowBytes, fBytesPerRow);
    for (int32 row = 0; row < height; ++row) {
        const int64 offset = static_cast<int64>(row) * rowBytes;
        const int64 available = static_cast<int64>(size) - offset;
        // Because of that slack a row can reach past the data, so its length is cut to what is
        // left: in the 31-byte case the second row copies 31 - 16 = 15 bytes. Rows with nothing
        // left stay zero.
        const int32 bytes = static_cast<int32>(std::min<int64>(copy, available));
        if (bytes > 0) {
            std::memcpy(fBits.data() + static_cast<size_t>(row) * fBytesPerRow, source + offset,
                        static_cast<size_t>(bytes));
        }
    }
}

BBitmap::~BBitmap() = default;

void BBitmap::Allocate(BRect bounds, color_space space, int32 bytesPerRow) {
    fBounds = bounds;
    fSpace = space;
    if (!bounds.IsValid() || bounds.Width() >= kMaxSide || bounds.Height() >= kMaxSide) {
        fStatus = B_BAD_VALUE;
        return;
    }
    const int32 width = bounds.IntegerWidth() + 1;
    const int32 height = bounds.IntegerHeight() + 1;
    const int32 minRow = RowBytesFor(space, width);
    if (minRow == 0) {
        fStatus = B_BAD_VALUE;
        return;
    }
    // A stride too small for a row, including the default of -1, is replaced by the minimum; a
    // larger one is kept as given, without rounding to 4.
    fBytesPerRow = bytesPerRow >= minRow ? bytesPerRow : minRow;
    fBits.assign(static_cast<size_t>(fBytesPerRow) * static_cast<size_t>(height), 0);
    fStatus = B_OK;
}

BArchivable* BBitmap::Instantiate(BMessage* archive) {
    if (!validate_instantiation(archive, "BBitmap")) {
        return nullptr;
    }
    return new BBitmap(archive);
}

status_t BBitmap::Archive(BMessage* archive, bool deep) const {
    if (!archive || !IsValid()) {
        return B_BAD_VALUE;
    }
    status_t status = BArchivable::Archive(archive, deep);
    if (status != B_OK) {
        return status;
    }
    archive->AddRect("_frame", fBounds);
    archive->AddInt32("_cspace", static_cast<int32>(fSpace));
    archive->AddInt32("_bmflags", static_cast<int32>(fFlags));
    archive->AddInt32("_rowbytes", fBytesPerRow);
    return archive->AddData("_data", B_RAW_TYPE, fBits.data(), static_cast<ssize_t>(fBits.size()));
}

void BBitmap::SetBits(const void* data, int32 length, int32 offset, color_space space) {
    if (!data || length <= 0 || offset < 0 || space != fSpace || !IsValid()) {
        return;
    }
    const int64 room = static_cast<int64>(fBits.size()) - offset;
    if (room <= 0) {
        return;
    }
    // Data past the end is dropped silently: 10 bytes at offset 60 of a 64-byte bitmap write only
    // 4.
    std::memcpy(fBits.data() + offset, data, static_cast<size_t>(std::min<int64>(length, room)));
}

status_t BBitmap::ImportBits(const void* data, int32 length, int32 bytesPerRow, int32 offset,
                             color_space space) {
    if (!data || length <= 0 || bytesPerRow <= 0 || offset < 0 || space != fSpace) {
        return B_BAD_VALUE;
    }
    SetBits(data, length, offset, space);
    return B_OK;
}

QImage BBitmap::ToQImage() const {
    if (!IsValid()) {
        return QImage();
    }
    const int width = fBounds.IntegerWidth() + 1;
    const int height = fBounds.IntegerHeight() + 1;
    QImage::Format format = QImage::Format_Invalid;
    switch (fSpace) {
    case B_RGB32:
        format = QImage::Format_RGB32;
        break;
    case B_RGBA32:
        format = QImage::Format_ARGB32;
        break;
    case B_RGB24:
        format = QImage::Format_BGR888;
        break;
    case B_RGB16:
        format = QImage::Format_RGB16;
        break;
    case B_RGB15:
    case B_RGBA15:
        format = QImage::Format_RGB555;
        break;
    case B_GRAY8:
    case B_CMAP8:
        format = QImage::Format_Grayscale8;
        break;
    default:
        return QImage();
    }
    QImage view(fBits.data(), width, height, fBytesPerRow, format);
    // The view only borrows fBits; copy() gives the result its own pixels, so it can outlive this
    // bitmap.
    QImage copy = view.copy();
    if (fSpace == B_RGB24) {
        // Be's 24-bit pixels are blue, green, red in memory.
        copy = copy.rgbSwapped();
    }
    return copy;
}

// The caller owns the returned bitmap. A null image, or one with a side over 16384 pixels, gives
// nullptr.
BBitmap* BBitmap::FromQImage(const QImage& image) {
    if (image.isNull()) {
        return nullptr;
    }
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    auto* bitmap = new BBitmap(BRect(0, 0, argb.width() - 1, argb.height() - 1), B_RGBA32);
    if (!bitmap->IsValid()) {
        delete bitmap;
        return nullptr;
    }
    for (int y = 0; y < argb.height(); ++y) {
        std::memcpy(bitmap->fBits.data() + static_cast<size_t>(y) * bitmap->fBytesPerRow,
                    argb.constScanLine(y), static_cast<size_t>(argb.width()) * 4);
    }
    return bitmap;
}

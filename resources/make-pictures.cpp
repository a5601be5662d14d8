// Draws the program's own pictures and writes each as a flattened archived
// BBitmap, ready to be bound into the program as resource ('RAWT', id):
//
//   make-pictures <output folder> [--png <folder>] [--icons <folder>]
//
// Every picture is drawn here with QPainter; no outside artwork is used.
// With --png the same pictures are also written as PNG files for looking at;
// with --icons the program's icon is written in the sizes of a desktop icon
// theme, as <folder>/<size>x<size>/apps/zabo-icq.png.
#include <Bitmap.h>
#include <Message.h>

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <QDir>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Picture {
    int id;
    const char* name;
    int width;
    int height;
    bool alpha; // B_RGBA32 with transparency, else opaque B_RGB32
    std::function<void(QPainter&)> draw;
};

QPen Outline(QColor colour, qreal width = 1.0) {
    QPen pen(colour);
    pen.setWidthF(width);
    return pen;
}

// ---- Status icons, 11 x 10 ----------------------------------------------------

void DrawDisc(QPainter& p, QColor fill, QColor edge) {
    QRadialGradient shade(QPointF(4.0, 3.5), 6.0);
    shade.setColorAt(0, fill.lighter(150));
    shade.setColorAt(1, fill);
    p.setBrush(shade);
    p.setPen(Outline(edge));
    p.drawEllipse(QRectF(1.0, 0.5, 9.0, 9.0));
}

void DrawAvailable(QPainter& p) {
    DrawDisc(p, QColor(40, 180, 40), QColor(0, 90, 0));
}

void DrawFreeForChat(QPainter& p) {
    // A speech bubble with its tail at the lower left.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(0.5, 0.5, 10.0, 6.5), 2.5, 2.5);
    QPainterPath tail;
    tail.moveTo(2.0, 6.0);
    tail.lineTo(1.5, 9.5);
    tail.lineTo(5.0, 6.5);
    tail.closeSubpath();
    p.setBrush(QColor(60, 150, 235));
    p.setPen(Outline(QColor(10, 60, 140)));
    p.drawPath(bubble.united(tail));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (qreal x : {3.0, 5.5, 8.0}) {
        p.drawEllipse(QPointF(x, 3.75), 0.8, 0.8);
    }
}

void DrawAway(QPainter& p) {
    // A yellow clock face.
    DrawDisc(p, QColor(245, 205, 30), QColor(140, 100, 0));
    p.setPen(Outline(QColor(60, 40, 0), 1.2));
    p.drawLine(QPointF(5.5, 5.0), QPointF(5.5, 2.2));
    p.drawLine(QPointF(5.5, 5.0), QPointF(7.6, 5.0));
}

void DrawNotAvailable(QPainter& p) {
    // An orange crescent moon: gone for a while.
    QPainterPath moon;
    moon.addEllipse(QRectF(0.5, 0.5, 9.0, 9.0));
    QPainterPath bite;
    bite.addEllipse(QRectF(3.5, -1.0, 8.5, 8.5));
    p.setBrush(QColor(240, 120, 20));
    p.setPen(Outline(QColor(130, 50, 0)));
    p.drawPath(moon.subtracted(bite));
}

void DrawOccupied(QPainter& p) {
    // A purple square: busy.
    p.setBrush(QColor(150, 60, 190));
    p.setPen(Outline(QColor(70, 10, 100)));
    p.drawRoundedRect(QRectF(1.5, 1.0, 8.0, 8.0), 1.5, 1.5);
    p.setPen(Outline(Qt::white, 1.2));
    p.drawLine(QPointF(3.5, 5.0), QPointF(7.5, 5.0));
}

void DrawDoNotDisturb(QPainter& p) {
    // A red no-entry sign.
    DrawDisc(p, QColor(215, 30, 30), QColor(110, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.8, 4.2, 5.4, 1.6));
}

// ---- Tray icons, 16 x 16 -------------------------------------------------------------

void DrawBadge(QPainter& p, QColor fill, QColor edge) {
    QRadialGradient shade(QPointF(6.0, 5.0), 10.0);
    shade.setColorAt(0, fill.lighter(140));
    shade.setColorAt(1, fill);
    p.setBrush(shade);
    p.setPen(Outline(edge));
    p.drawEllipse(QRectF(0.5, 0.5, 15.0, 15.0));
    // A bold Z across the badge.
    QPainterPath z;
    z.moveTo(4.5, 4.5);
    z.lineTo(11.5, 4.5);
    z.lineTo(4.5, 11.5);
    z.lineTo(11.5, 11.5);
    QPen stroke(Qt::white);
    stroke.setWidthF(2.0);
    stroke.setJoinStyle(Qt::MiterJoin);
    p.setBrush(Qt::NoBrush);
    p.setPen(stroke);
    p.drawPath(z);
}

void DrawTray(QPainter& p) {
    DrawBadge(p, QColor(40, 170, 40), QColor(0, 80, 0));
}

void DrawTrayFlash(QPainter& p) {
    // The flash phase: an envelope on amber, so a waiting message stands out.
    p.setBrush(QColor(250, 180, 20));
    p.setPen(Outline(QColor(140, 80, 0)));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15.0, 15.0), 3.0, 3.0);
    p.setBrush(Qt::white);
    p.setPen(Outline(QColor(90, 60, 0)));
    p.drawRect(QRectF(2.5, 4.5, 11.0, 7.5));
    p.drawLine(QPointF(2.5, 4.5), QPointF(8.0, 9.0));
    p.drawLine(QPointF(13.5, 4.5), QPointF(8.0, 9.0));
}

// ---- Login banner, 190 x 66 --------------------------------------------------------------

void DrawBanner(QPainter& p) {
    QLinearGradient sky(0, 0, 0, 66);
    sky.setColorAt(0, QColor(250, 252, 255));
    sky.setColorAt(1, QColor(190, 215, 240));
    p.fillRect(QRect(0, 0, 190, 66), sky);
    p.setPen(Outline(QColor(120, 150, 190)));
    p.drawLine(QPointF(0, 65.5), QPointF(190, 65.5));

    // The badge of the tray icon, large, at the left.
    p.save();
    p.translate(10, 15);
    p.scale(2.25, 2.25);
    DrawTray(p);
    p.restore();

    QFont title("DejaVu Sans");
    title.setPixelSize(24);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(20, 50, 110));
    p.drawText(QRect(54, 8, 134, 32), Qt::AlignLeft | Qt::AlignVCenter, "Zabo-ICQ");

    QFont subtitle("DejaVu Sans");
    subtitle.setPixelSize(11);
    p.setFont(subtitle);
    p.setPen(QColor(60, 80, 110));
    p.drawText(QRect(55, 38, 134, 18), Qt::AlignLeft | Qt::AlignVCenter, "instant messages");
}

const std::vector<Picture>& Pictures() {
    static const std::vector<Picture> pictures = {
        {42, "banner", 190, 66, false, DrawBanner},
        {962, "tray", 16, 16, true, DrawTray},
        {963, "tray-flash", 16, 16, true, DrawTrayFlash},
        {3701, "available", 11, 10, true, DrawAvailable},
        {3702, "free-for-chat", 11, 10, true, DrawFreeForChat},
        {3703, "away", 11, 10, true, DrawAway},
        {3704, "not-available", 11, 10, true, DrawNotAvailable},
        {3705, "occupied", 11, 10, true, DrawOccupied},
        {3706, "do-not-disturb", 11, 10, true, DrawDoNotDisturb},
    };
    return pictures;
}

QImage Render(const Picture& picture) {
    QImage image(picture.width, picture.height,
                 picture.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(picture.alpha ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    picture.draw(painter);
    painter.end();
    return image;
}

// The image as a BBitmap of the picture's colour space, archived and flattened.
bool Archive(const Picture& picture, const QImage& image, std::string* flat) {
    color_space space = picture.alpha ? B_RGBA32 : B_RGB32;
    BBitmap bitmap(BRect(0, 0, picture.width - 1, picture.height - 1), space);
    if (!bitmap.IsValid()) {
        return false;
    }
    if (bitmap.ImportBits(image.constBits(), static_cast<int32>(image.sizeInBytes()),
                          static_cast<int32>(image.bytesPerLine()), 0, space) != B_OK) {
        return false;
    }
    BMessage archive;
    return bitmap.Archive(&archive) == B_OK && archive.Flatten(flat) == B_OK;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

} // namespace

// The program's icon: the tray badge, drawn at the size of each theme folder.
bool WriteIcons(const std::string& folder) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QString::fromStdString(folder) + QString("/%1x%1/apps").arg(size);
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 16.0, size / 16.0);
        DrawTray(painter);
        painter.end();
        if (!QDir().mkpath(dir) || !image.save(dir + "/zabo-icq.png")) {
            std::fprintf(stderr, "make-pictures: cannot write %s\n", qPrintable(dir));
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv) {
    const char* pngFolder = nullptr;
    const char* iconFolder = nullptr;
    bool usage = argc < 2 || argc % 2 != 0;
    for (int i = 2; !usage && i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--png") == 0) {
            pngFolder = argv[i + 1];
        } else if (std::strcmp(argv[i], "--icons") == 0) {
            iconFolder = argv[i + 1];
        } else {
            usage = true;
        }
    }
    if (usage) {
        std::fprintf(stderr, "usage: %s <output folder> [--png <folder>] [--icons <folder>]\n",
                     argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string folder = argv[1];
    for (const Picture& picture : Pictures()) {
        QImage image = Render(picture);
        std::string flat;
        const std::string path = folder + "/" + std::to_string(picture.id) + ".rawt";
        if (!Archive(picture, image, &flat) || !WriteFile(path, flat)) {
            std::fprintf(stderr, "make-pictures: cannot write %s\n", path.c_str());
            return 1;
        }
        if (pngFolder) {
            const std::string png = std::string(pngFolder) + "/" + picture.name + ".png";
            if (!image.save(QString::fromStdString(png))) {
                std::fprintf(stderr, "make-pictures: cannot write %s\n", png.c_str());
                return 1;
            }
        }
    }
    return iconFolder && !WriteIcons(iconFolder) ? 1 : 0;
}

/*
 * Turns archived views into live ones on a shelf inside one window and mirrors each view's drawing
 * to a tray icon. AddReplicant stores a record pairing view with icon in fReplicants; from then on
 * a timer calls RefreshIcons, which renders the views and passes on changed pictures. Input goes
 * the other way: an activated icon leads to ClickReplicant, which posts a mouse message to the
 * view through the window. The window can end before the facility does, so a stored view pointer
 * may be used only after HostGone() has returned false; Find makes that check for its callers.
 */
#include "TrayFacility.h"

#include <AppDefs.h>
#include <Application.h>
#include <Archivable.h>
#include <InputState.h>
#include <OS.h>
#include <View.h>
#include <Window.h>

#include <QCoreApplication>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <strings.h>

namespace zplatform {

namespace {

// Icons are redrawn this often while shown, so that a flashing view flashes.
constexpr int kRefreshMilliseconds = 250;
// Guards against a message whose specifiers never run out.
constexpr int kMaxSpecifiers = 64;

// Null matches nothing, not even another null, so a lookup with a null name fails instead of
// finding an unnamed view.
bool SameName(const char* a, const char* b) {
    return a && b && strcasecmp(a, b) == 0;
}

// The click lands at the centre: bounds from 0 to 15 give 7.5 on each axis. The screen point
// depends on where the window is now, so move the window before calling this.
BMessage MouseDownFor(BView* view, uint32 buttons) {
    const BRect bounds = view->Bounds();
    const BPoint where((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
    BMessage message(B_MOUSE_DOWN);
    message.AddInt64("when", system_time());
    message.AddPoint("where", where);
    message.AddPoint("screen_where", view->ConvertToScreen(where));
    message.AddInt32("buttons", static_cast<int32>(buttons));
    message.AddInt32("modifiers", static_cast<int32>(modifiers()));
    message.AddInt32("clicks", 1);
    return message;
}

} // namespace

struct TrayFacility::Replicant {
    // A plain pointer, because the window deletes attached views when it quits. Whoever deletes
    // one here must detach it first.
    BView* view = nullptr;
    // Null with kNoTrayIcon, and again once the host window is gone.
    std::unique_ptr<QSystemTrayIcon> icon;
    QImage shown; // what the icon shows now
};

// Holds a bare pointer to its facility, so it must not outlive it. It stays idle until
// AddReplicant starts it.
class TrayFacility::Ticker : public QTimer {
public:
    explicit Ticker(TrayFacility* facility) {
        setInterval(kRefreshMilliseconds);
        connect(this, &QTimer::timeout, [facility] { facility->RefreshIcons(); });
    }
};

TrayFacility::TrayFacility(IconMode mode) : fMode(mode) {
    fHost = new BWindow(BRect(0, 0, 63, 15), "Deskbar", B_NO_BORDER_WINDOW_LOOK,
                        B_FLOATING_ALL_WINDOW_FEEL, B_NOT_MOVABLE | B_AVOID_FOCUS);
    // Views take their parent's colour: a transparent shelf lets icons keep
    // their own alpha.
    fShelf = new BView(fHost->Bounds(), "Shelf", B_FOLLOW_ALL, 0);
    fShelf->SetViewColor(B_TRANSPARENT_COLOR);
    fHost->AddChild(fShelf);
    fHost->Run();
    // Held weakly, so the facility can tell that the window has ended without keeping it alive.
    fHostLife = fHost->LifeToken();
    fTicker = std::make_unique<Ticker>(this);
}

TrayFacility::~TrayFacility() {
    // Timer first, so no refresh runs during teardown; then the icons, whose click handlers hold
    // view pointers; the views last.
    fTicker.reset();
    for (auto& replicant : fReplicants) {
        replicant->icon.reset();
    }
    // If the window has already gone, its views went with it and must not be deleted again. Quit
    // needs the lock held and destroys the window.
    if (!HostGone() && fHost->Lock()) {
        for (auto& replicant : fReplicants) {
            replicant->view->RemoveSelf();
            delete replicant->view;
        }
        fHost->Quit();
    }
}

bool TrayFacility::SystemTrayAvailable() {
    return QCoreApplication::instance() && QSystemTrayIcon::isSystemTrayAvailable();
}

namespace {
// sGiven belongs to the caller, who must reset it before deleting that facility; sOwn is created
// and deleted here.
TrayFacility* sGiven = nullptr;
TrayFacility* sOwn = nullptr;
} // namespace

TrayFacility* TrayFacility::Instance() {
    if (sGiven) {
        return sGiven;
    }
    // Nothing is remembered when there is no tray, so a later call asks again and can succeed once
    // a tray has appeared.
    if (!sOwn && SystemTrayAvailable()) {
        sOwn = new TrayFacility(kSystemTrayIcon);
        // Deleted while the application object still exists, since tray icons depend on it.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            delete sOwn;
            sOwn = nullptr;
        });
    }
    return sOwn;
}

void TrayFacility::SetInstance(TrayFacility* facility) {
    sGiven = facility;
}

status_t TrayFacility::AddReplicant(BMessage* archive) {
    if (!archive || HostGone()) {
        return B_BAD_VALUE;
    }
    const char* addOn = nullptr;
    // The comparison is made only when the archive has an "add_on" and the application has a
    // non-empty signature; otherwise the archive goes on to be instantiated.
    if (be_app && archive->FindString("add_on", &addOn) == B_OK && *be_app->Signature() &&
        !SameName(addOn, be_app->Signature())) {
        return B_BAD_VALUE; // the code of another program is not ours to run
    }
    BArchivable* object = instantiate_object(archive);
    // The cast gives null both for a failed instantiation and for an object that is not a view;
    // deleting null is harmless, so one branch serves both.
    BView* view = dynamic_cast<BView*>(object);
    if (!view) {
        delete object;
        return B_BAD_VALUE;
    }
    auto replicant = std::make_unique<Replicant>();
    replicant->view = view;
    fHost->Lock();
    // All views sit on the same spot. They may overlap, because each is rendered from its own
    // widget.
    view->MoveTo(0, 0);
    fShelf->AddChild(view);
    fHost->Unlock();
    if (fMode == kSystemTrayIcon) {
        replicant->icon = std::make_unique<QSystemTrayIcon>();
        // The archive may name what the desktop shows when the pointer rests on it.
        const char* tip = nullptr;
        if (archive->FindString("tooltip", &tip) != B_OK || !tip || !*tip) {
            tip = view->Name();
        }
        replicant->icon->setToolTip(QString::fromUtf8(tip));
        BView* target = view;
        QObject::connect(replicant->icon.get(), &QSystemTrayIcon::activated,
                         [this, target](QSystemTrayIcon::ActivationReason reason) {
                             // Every reason other than Context and MiddleClick, a double click
                             // included, becomes one primary click.
                             const uint32 buttons =
                                 reason == QSystemTrayIcon::Context       ? B_SECONDARY_MOUSE_BUTTON
                                 : reason == QSystemTrayIcon::MiddleClick ? B_TERTIARY_MOUSE_BUTTON
                                                                          : B_PRIMARY_MOUSE_BUTTON;
                             ClickReplicant(target->Name(), buttons);
                         });
        // Stored before the refresh, which walks fReplicants and looks the view up by name. The
        // picture is thus set before show(), and the moved-from pointer is reached again through
        // back().
        fReplicants.push_back(std::move(replicant));
        RefreshIcons();
        fReplicants.back()->icon->show();
        fTicker->start();
    } else {
        fReplicants.push_back(std::move(replicant));
    }
    return B_OK;
}

status_t TrayFacility::RemoveReplicant(const char* name) {
    if (HostGone()) {
        return B_NAME_NOT_FOUND;
    }
    for (auto it = fReplicants.begin(); it != fReplicants.end(); ++it) {
        if (SameName((*it)->view->Name(), name)) {
            // The record leaves the list before its view is deleted, so no lookup can return a
            // dying view.
            std::unique_ptr<Replicant> gone = std::move(*it);
            fReplicants.erase(it);
            // The icon goes first because its click handler still points at the view.
            gone->icon.reset();
            fHost->Lock();
            gone->view->RemoveSelf();
            delete gone->view;
            fHost->Unlock();
            if (fReplicants.empty()) {
                fTicker->stop();
            }
            return B_OK;
        }
    }
    return B_NAME_NOT_FOUND;
}

int32 TrayFacility::CountReplicants(const char* name) const {
    if (HostGone()) {
        return 0;
    }
    if (!name) {
        return static_cast<int32>(fReplicants.size());
    }
    int32 count = 0;
    for (const auto& replicant : fReplicants) {
        count += SameName(replicant->view->Name(), name) ? 1 : 0;
    }
    return count;
}

// Returns the earliest installed match; the pointer is good only until that replicant is removed.
TrayFacility::Replicant* TrayFacility::Find(const char* name) const {
    if (HostGone()) {
        return nullptr;
    }
    for (const auto& replicant : fReplicants) {
        if (SameName(replicant->view->Name(), name)) {
            return replicant.get();
        }
    }
    return nullptr;
}

BView* TrayFacility::ReplicantView(const char* name) const {
    Replicant* replicant = Find(name);
    return replicant ? replicant->view : nullptr;
}

status_t TrayFacility::DeliverToReplicant(const char* name, const BMessage* message) {
    Replicant* replicant = Find(name);
    if (!replicant) {
        return B_NAME_NOT_FOUND;
    }
    if (!message) {
        return B_BAD_VALUE;
    }
    BMessage copy(*message);
    // The name has already picked the view, so specifiers left in the copy would ask for a second
    // resolution.
    for (int i = 0; i < kMaxSpecifiers && copy.HasSpecifiers(); ++i) {
        copy.PopSpecifier();
    }
    return fHost->PostMessage(&copy, replicant->view);
}

status_t TrayFacility::ClickReplicant(const char* name, uint32 buttons) {
    Replicant* replicant = Find(name);
    if (!replicant) {
        return B_NAME_NOT_FOUND;
    }
    fHost->Lock();
    // Popups open at the click point: put the shelf where the icon is.
    if (replicant->icon) {
        const QRect place = replicant->icon->geometry();
        const QPoint at = place.isValid() ? place.topLeft() : QCursor::pos();
        fHost->MoveTo(at.x(), at.y());
    }
    // Built after the move and under the same lock: with the window at (1200, 0) and a view whose
    // centre is 7.5, the screen point is (1207.5, 7.5).
    BMessage click = MouseDownFor(replicant->view, buttons);
    fHost->Unlock();
    return fHost->PostMessage(&click, replicant->view);
}

QImage TrayFacility::RenderReplicant(const char* name) const {
    Replicant* replicant = Find(name);
    QWidget* widget = replicant ? replicant->view->NativeWidget() : nullptr;
    if (!widget) {
        return QImage();
    }
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    fHost->Lock();
    // DrawChildren without DrawWindowBackground leaves the widget's own background unpainted,
    // which keeps the cleared pixels transparent.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    fHost->Unlock();
    return image;
}

void TrayFacility::RefreshIcons() {
    if (HostGone()) {
        // The records stay, but their view pointers are dead, so only the icons are touched.
        for (const auto& replicant : fReplicants) {
            replicant->icon.reset();
        }
        return;
    }
    // Only a changed picture goes to the desktop: each new icon is a message
    // to the tray host.
    for (const auto& replicant : fReplicants) {
        if (!replicant->icon) {
            continue;
        }
        QImage image = RenderReplicant(replicant->view->Name());
        // A view without a widget renders as a null image, equal to the initial one, so no icon is
        // set for it.
        if (image != replicant->shown) {
            replicant->icon->setIcon(QIcon(QPixmap::fromImage(image)));
            replicant->shown = std::move(image);
        }
    }
}

} // namespace zplatform

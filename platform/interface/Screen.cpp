/*
 * Reports the primary screen's geometry as an inclusive rectangle, whichever constructor was used:
 * a screen 1920 pixels wide with its left at 0 has its right at 1919.
 */
#include "Screen.h"

#include <QGuiApplication>
#include <QScreen>

BScreen::BScreen() : fValid(true) {}

BScreen::BScreen(BWindow*) : fValid(true) {}

BRect BScreen::Frame() const {
    QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    if (!screen) {
        return BRect(0, 0, 1023, 767);
    }
    const QRect r = screen->geometry();
    return BRect(r.left(), r.top(), r.left() + r.width() - 1, r.top() + r.height() - 1);
}

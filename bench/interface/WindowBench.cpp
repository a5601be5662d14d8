// Building and showing a window of 30 controls (buttons, check boxes, radio
// buttons, text fields with labels, string views), through the interface kit
// and through the same Qt widgets placed by hand, in the same run.
// Run: bench_interface (QT_QPA_PLATFORM=offscreen works).

#include <Button.h>
#include <CheckBox.h>
#include <StringView.h>
#include <TextControl.h>
#include <View.h>
#include <Window.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The grid must fit the 560 by 200 window: the last column spans 450 to 550 and the last row 160
// to 182. The five columns are spelled out in both loops and again in the item counts, so a new
// kind of control has to be added in all of these.
constexpr int kRows = 6; // five kinds of control in each row: 30 controls
constexpr int kRowHeight = 30;
constexpr int kColumnWidth = 110;

void Pump() {
    QCoreApplication::processEvents();
}

// Leaves a gap of 10 between columns and 8 between rows. Row 2, column 3 gives left 340, top 70,
// right 440, bottom 92; the next column starts at 450 and the next row at 100.
BRect Cell(int row, int column) {
    const float left = 10 + column * kColumnWidth;
    const float top = 10 + row * kRowHeight;
    return BRect(left, top, left + kColumnWidth - 10, top + kRowHeight - 8);
}

// BRect edges are inclusive, so Width() is one less than the pixels covered. Cell(0, 0) runs from
// 10 to 110 and from 10 to 32, which becomes a QRect of 101 by 23, the same area on both sides.
QRect QtCell(int row, int column) {
    const BRect cell = Cell(row, column);
    return QRect(int(cell.left), int(cell.top), int(cell.Width()) + 1, int(cell.Height()) + 1);
}

void BM_InterfaceKitWindow(benchmark::State& state) {
    for (auto _ : state) {
        // Inclusive edges again: 50 to 609 and 50 to 249 make 560 by 200, the size given to
        // setGeometry in the Qt version.
        auto* window = new BWindow(BRect(50, 50, 609, 249), "bench", B_TITLED_WINDOW, 0);
        window->Lock();
        auto* back = new BView(window->Bounds(), "back", B_FOLLOW_ALL, B_WILL_DRAW);
        back->SetViewColor(216, 216, 216);
        window->AddChild(back);
        for (int row = 0; row < kRows; ++row) {
            const std::string n = std::to_string(row);
            // The three button kinds each get a heap-allocated message, 18 per window. The Qt
            // version has no counterpart, so this is part of the kit's measured cost.
            back->AddChild(
                new BButton(Cell(row, 0), "b", ("Button " + n).c_str(), new BMessage('butn')));
            back->AddChild(
                new BCheckBox(Cell(row, 1), "c", ("Check " + n).c_str(), new BMessage('chck')));
            back->AddChild(
                new BRadioButton(Cell(row, 2), "r", ("Radio " + n).c_str(), new BMessage('radi')));
            back->AddChild(new BTextControl(Cell(row, 3), "t", "Field:", "text", nullptr));
            back->AddChild(new BStringView(Cell(row, 4), "s", ("Label " + n).c_str()));
        }
        window->Show();
        window->Unlock();
        // Handles the events queued by showing the window, so their cost falls inside this
        // iteration.
        Pump();
        benchmark::DoNotOptimize(window->NativeWidget());
        // Quit() needs the lock held and destroys the window with its views, so neither an
        // Unlock() nor a delete may follow.
        window->Lock();
        window->Quit();
        Pump();
    }
    state.SetItemsProcessed(state.iterations() * kRows * 5);
}

void BM_PlainQtWindow(benchmark::State& state) {
    for (auto _ : state) {
        auto* window = new QWidget;
        window->setWindowTitle("bench");
        window->setGeometry(50, 50, 560, 200);
        auto* back = new QWidget(window);
        back->setGeometry(0, 0, 560, 200);
        QPalette palette = back->palette();
        palette.setColor(QPalette::Window, QColor(216, 216, 216));
        back->setPalette(palette);
        // A child widget does not paint its own background by default; without this the palette
        // colour would not be filled in as the kit's view colour is.
        back->setAutoFillBackground(true);
        for (int row = 0; row < kRows; ++row) {
            const QString n = QString::number(row);
            auto* button = new QPushButton("Button " + n, back);
            button->setGeometry(QtCell(row, 0));
            auto* check = new QCheckBox("Check " + n, back);
            check->setGeometry(QtCell(row, 1));
            auto* radio = new QRadioButton("Radio " + n, back);
            radio->setGeometry(QtCell(row, 2));
            // One BTextControl holds a label and an editable text, so its counterpart takes three
            // widgets: a 101 by 23 holder, a label 40 wide and an edit field in the remaining 61.
            auto* field = new QWidget(back);
            field->setGeometry(QtCell(row, 3));
            auto* label = new QLabel("Field:", field);
            label->setGeometry(0, 0, 40, field->height());
            auto* edit = new QLineEdit("text", field);
            edit->setGeometry(40, 0, field->width() - 40, field->height());
            auto* text = new QLabel("Label " + n, back);
            text->setGeometry(QtCell(row, 4));
        }
        window->show();
        Pump();
        benchmark::DoNotOptimize(window);
        // Deleting the parent also deletes the back widget and everything placed in it.
        delete window;
        Pump();
    }
    // Counts 30 items per window as the kit version does, although more widgets are created here,
    // so the two rates can be compared.
    state.SetItemsProcessed(state.iterations() * kRows * 5);
}

BENCHMARK(BM_PlainQtWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterfaceKitWindow)->Unit(benchmark::kMillisecond);

// One window of each kind, untimed.
void WarmUp() {
    auto* window = new BWindow(BRect(50, 50, 209, 149), "warm", B_TITLED_WINDOW, 0);
    // Each kind of control used in the timed loops appears once here, so its first-use cost is
    // paid before timing.
    window->AddChild(new BTextControl(Cell(0, 0), "t", "Field:", "text", nullptr));
    window->AddChild(new BButton(Cell(1, 0), "b", "Button", nullptr));
    window->AddChild(new BCheckBox(Cell(2, 0), "c", "Check", nullptr));
    window->AddChild(new BRadioButton(Cell(3, 0), "r", "Radio", nullptr));
    window->AddChild(new BStringView(Cell(4, 0), "s", "Label"));
    window->Show();
    Pump();
    window->Lock();
    window->Quit();
    Pump();
}

} // namespace

int main(int argc, char** argv) {
    // Must come first, since Qt cannot create a widget before the application object exists.
    zplatform::EnsureGuiApplication();
    // The first window of either kind loads fonts and styles; neither side
    // should pay for that.
    WarmUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Appending 10,000 styled statements to a conversation pane, the way the chat
// window does (one insertion with its runs per statement, then following the
// end of the text), through BTextView and through plain Qt in the same run.
// Run: bench_widgets (QT_QPA_PLATFORM=offscreen works).

#include <TextView.h>
#include <Window.h>

#include <QApplication>
#include <QTextCursor>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

constexpr int kStatements = 10000;
// These three colours are repeated as QColor values in BM_PlainQt; change both together, or the
// two sides no longer style the same text.
const rgb_color kNickColor = {0, 0, 255, 255};
const rgb_color kTextColor = {0, 0, 0, 255};
const rgb_color kLinkColor = {25, 0, 225, 255};

// The line break leads every statement but the first, so the text neither starts nor ends with an
// empty line.
std::string Statement(int i, bool first) {
    return std::string(first ? "" : "\n") + "ann: message number " + std::to_string(i) +
           " with a link http://example.com/" + std::to_string(i) + " and some more words";
}

// The benchmarks run outside a Qt event loop, so pending events such as layout and painting are
// handled only when this is called.
void Pump() {
    QCoreApplication::processEvents();
}

void BM_BTextView(benchmark::State& state) {
    for (auto _ : state) {
        BWindow* window = new BWindow(BRect(50, 50, 449, 349), "bench", B_TITLED_WINDOW, 0);
        // The lock is held from here until Quit(), which requires it.
        window->Lock();
        auto* view = new BTextView(BRect(0, 0, 399, 299), "text", BRect(2, 2, 397, 297),
                                   B_FOLLOW_ALL, B_WILL_DRAW);
        // Without this the view keeps one style for its whole text, and the runs passed to Insert
        // would have no effect.
        view->SetStylable(true);
        view->MakeEditable(false);
        window->AddChild(view);
        window->Show();
        Pump();
        BFont bold(be_plain_font);
        bold.SetFace(B_BOLD_FACE);
        // One array serves all statements; its three entries are overwritten each time and it is
        // freed after the loop.
        text_run_array* runs = BTextView::AllocRunArray(3);
        for (int i = 0; i < kStatements; ++i) {
            const bool first = i == 0;
            const std::string text = Statement(i, first);
            // Run offsets count from the start of the inserted text, so the line break shifts them
            // by one: the nick ends at 3 in the first statement and at 4 in later ones.
            const int32 lead = first ? 0 : 1;
            const int32 link = static_cast<int32>(text.find("http"));
            runs->runs[0] = {0, bold, kNickColor};
            runs->runs[1] = {lead + 3, *be_plain_font, kTextColor};
            // A run lasts until the next one or the end of the insertion, so the words after the
            // address take the link colour too. The Qt version does the same with text.mid(at).
            runs->runs[2] = {link, *be_plain_font, kLinkColor};
            view->Insert(view->TextLength(), text.c_str(), static_cast<int32>(text.size()), runs);
            view->ScrollToOffset(view->OffsetAt(view->CountLines()));
        }
        BTextView::FreeRunArray(runs);
        Pump();
        benchmark::DoNotOptimize(view->TextLength());
        // Quit() destroys the window together with the view attached to it, so neither is deleted
        // here.
        window->Quit();
        Pump();
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
}

void BM_PlainQt(benchmark::State& state) {
    for (auto _ : state) {
        QTextEdit edit;
        edit.setReadOnly(true);
        // Matches the other window: BRect edges are inclusive, so 50 to 449 is 400 wide and 50 to
        // 349 is 300 high.
        edit.resize(400, 300);
        edit.show();
        Pump();
        QTextCharFormat nick;
        nick.setFont(be_plain_font->ToQFont());
        nick.setFontWeight(QFont::Bold);
        nick.setForeground(QColor(0, 0, 255));
        QTextCharFormat plain;
        plain.setFont(be_plain_font->ToQFont());
        plain.setForeground(QColor(0, 0, 0));
        QTextCharFormat link = plain;
        link.setForeground(QColor(25, 0, 225));
        QTextCursor cursor(edit.document());
        for (int i = 0; i < kStatements; ++i) {
            const bool first = i == 0;
            const QString text = QString::fromStdString(Statement(i, first));
            const int lead = first ? 0 : 1;
            const int at = static_cast<int>(text.indexOf("http"));
            cursor.movePosition(QTextCursor::End);
            // Groups the three insertions into one edit, so the document is laid out once per
            // statement, as with the single Insert above.
            cursor.beginEditBlock();
            cursor.insertText(text.left(lead + 3), nick);
            // For i = 1 the address starts at 35, so the nick part takes 4 characters, this part
            // 31 and the link part the rest.
            cursor.insertText(text.mid(lead + 3, at - lead - 3), plain);
            cursor.insertText(text.mid(at), link);
            cursor.endEditBlock();
            // Follow the end, as a chat pane does.
            QTextCursor end = edit.textCursor();
            end.movePosition(QTextCursor::End);
            // textCursor() returns a copy, so the move takes effect only once it is set back.
            edit.setTextCursor(end);
            edit.ensureCursorVisible();
        }
        Pump();
        benchmark::DoNotOptimize(edit.document()->characterCount());
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
}

BENCHMARK(BM_PlainQt)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BTextView)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any widget is made, and it must outlive the
    // benchmarks.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A small application for the single-launch tests: started with a signature
// (and "report" to use the constructor that reports instead of exiting).

#include <Application.h>

#include <cstdio>
#include <cstring>

namespace {

class HelperApp : public BApplication {
public:
    HelperApp(const char* signature, status_t* error) : BApplication(signature, error) {}
    explicit HelperApp(const char* signature) : BApplication(signature) {}

    void ReadyToRun() override { Say("ready"); }

    void MessageReceived(BMessage* message) override {
        switch (message->what) {
        case B_SILENT_RELAUNCH:
            Say("activated");
            break;
        case 'ping':
            // GetString falls back to "?" when the message has no "TEXT", so the line keeps its
            // three fields for whoever parses the output.
            std::printf("ping %s remote=%d pointer=%d\n", message->GetString("TEXT", "?"),
                        message->IsSourceRemote() ? 1 : 0, message->HasPointer("window") ? 1 : 0);
            std::fflush(stdout);
            break;
        case 'quit':
            // Makes Run() return in main, which then prints "done".
            Quit();
            break;
        default:
            BApplication::MessageReceived(message);
        }
    }

    // Flushes after each line because stdout is fully buffered when it is a pipe, and a waiting
    // reader would otherwise see nothing until exit.
    static void Say(const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    if (argc > 2 && std::strcmp(argv[2], "report") == 0) {
        status_t status = B_OK;
        HelperApp app(argv[1], &status);
        // This constructor hands back a status, so the process lives on to print the result and
        // leaves without calling Run().
        HelperApp::Say(status == B_ALREADY_RUNNING ? "already" : "first");
        return 0;
    }
    HelperApp app(argv[1]); // a second start ends in here
    // Printed before Run(), so "first" comes out ahead of the "ready" from ReadyToRun.
    HelperApp::Say("first");
    app.Run();
    HelperApp::Say("done");
    return 0;
}

#pragma once
// The search results window: the users a directory search found, one row
// each (UIN, nickname, first and last name, e-mail, whether they ask for
// authorization), arriving while the search runs. A strip at the bottom
// tells how the search goes, with a spinner while it runs. The selected
// people can be added to the contact list or their info windows opened,
// from the buttons or from a row's popup menu. Only one such window exists;
// each new search clears it and starts over.

#include <CLVListItem.h>
#include <ColumnListView.h>
#include <String.h>
#include <View.h>
#include <Window.h>

class BarberPole;
class BPopUpMenu;
class Locale;
class ZButton;
class ZManager;

// The one empty, disabled row that says the directory refused the search.
class SearchItem : public CLVEasyItem {
public:
    SearchItem() : CLVEasyItem(0, false, false, 0) {}
};

// The progress strip.
class StatusView : public BView {
public:
    StatusView(BRect frame, ZManager* manager);

    void SetFoundAnother();
    void SetDone(bool more);
    void SetFailed();
    void SetExpired();
    // A new search: nothing found yet, searching.
    void Restart();
    void Draw(BRect updateRect) override;

    const char* Text() const { return text.String(); }
    int32 Count() const { return count; }
    bool IsSearching() const { return searching; }

private:
    const char* LocaleText(const char* key) const;
    void Searching();

    BString text;
    int32 count = 0;
    bool searching = true;
    Locale* locale;
};

class ResultsListView : public ColumnListView {
public:
    ResultsListView(BRect frame, CLVContainerView** container, ZManager* manager);
    ~ResultsListView() override;

    void MouseDown(BPoint where) override;
    void SelectionChanged() override;
    BPopUpMenu* RowPopup() const { return popup; }
    // The UIN in a row's first cell, or 0 (the failure row has none).
    static uint32 RowUin(const BListItem* row);

private:
    BPopUpMenu* popup;
    ZManager* manager;
};

class ResultsView : public BView {
public:
    ResultsView(BRect frame, ZManager* manager);

    ResultsListView* List() const { return list; }
    void EnableButtons(bool enabled);
    ZButton* AddButton() const { return addButton; }
    ZButton* InfoButton() const { return infoButton; }

private:
    const char* LocaleText(const char* key) const;

    ResultsListView* list = nullptr;
    CLVContainerView* container = nullptr;
    ZButton* addButton = nullptr;
    ZButton* infoButton = nullptr;
    ZButton* closeButton = nullptr;
    ZManager* manager;
};

class SearchResultsWindow : public BWindow {
public:
    SearchResultsWindow(BRect frame, ZManager* manager);
    ~SearchResultsWindow() override;

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* target) override;
    bool QuitRequested() override;

    void ParseIncomingResults(BMessage* message);
    void SetupNewSearch(BMessage* message);

    ResultsView* Results() const { return resultsView; }
    StatusView* Status() const { return statusView; }
    BarberPole* Spinner() const { return spinner; }

private:
    // A report of the search on show (or one not tagged with any search).
    bool IsCurrent(BMessage* message) const;
    void ClearRows();
    void StartSpinner();
    void StopSpinner();
    void SearchEnded();
    void AddSelected();
    void OpenSelectedInfo();
    void SendToContactList(BMessage* message);
    void Unregister();

    ResultsView* resultsView;
    StatusView* statusView;
    BarberPole* spinner = nullptr;
    bool newSearch = true;
    int32 searchId = 0; // the search on show ("SEARCH_ID"); 0: untagged
    ZManager* manager;
    bool told = false; // the window manager knows the window is gone
};

#pragma once
// HTMLParser turns a message with a small subset of HTML markup (b, i, u, br,
// font size/color, a href) into plain text plus a list of style runs.
//
// Use: construct on the stack, Parse() once, Styles() for the runs (the caller
// deletes the list), read plainText / plainLength while the parser lives.

#include "TextElement.h"

#include <GenList.h>

#include <cstddef>
#include <optional>
#include <string_view>

class HTMLParser {
public:
    HTMLParser() = default;
    ~HTMLParser();
    HTMLParser(const HTMLParser&) = delete;
    HTMLParser& operator=(const HTMLParser&) = delete;

    // Parses one NUL-terminated string; null gives an empty text and no runs.
    void Parse(const char* markup);

    // A new list holding a copy of every committed run, in offset order. The
    // caller owns it.
    GenList<zTextElement>* Styles() const;

    // Tag texts (between < and >) longer than this are kept as plain text.
    static constexpr size_t kMaxTagLength = 1023;

    // The plain text of the last Parse, NUL-terminated; null before any Parse.
    char* plainText = nullptr;
    // Its length in bytes.
    uint32 plainLength = 0;

private:
    void PreCommit(uint32 offset);
    void HandleFinalTextChunk(std::string_view text);
    // Text between tags: the entities &lt; &gt; &amp; &quot; decoded.
    void HandleTextStretch(std::string_view text);
    void HandleHTMLTag(std::string_view tagText, uint32& offset);
    void ShowTagAsText(std::string_view tagText, uint32& offset);
    void AppendNewline(uint32& offset);
    void HandleClosingFont(uint32 offset);
    void DoFontTagAttributes(std::string_view word, uint32 offset);
    void DoLinkAttributes(std::string_view word, uint32 offset);

    // Reads one attribute of a tag per call: passing the tag's word starts
    // over at its first attribute, passing nothing continues from the cursor.
    bool GetTagAttribute(std::optional<std::string_view> tagText, std::string_view& name,
                         std::string_view& value);
    static bool FirstWordMatch(std::string_view word, std::string_view name);
    static int HexcharToInt(char c);

    void SetFontSize(float size, uint32 offset);
    void SetFontColor(zColor color, uint32 offset);
    void SetFontAttribute(uint32 bits, bool on, uint32 offset);
    void ResetFontToBase(uint32 offset);

    // Short messages (nearly all) keep their plain text here, long ones on the heap.
    static constexpr size_t kInlineTextSize = 512;
    char inlineText[kInlineTextSize];
    char* heapText = nullptr;

    void EndLink(uint32 offset);

    // Committed runs, and the stack of font snapshots (pushed and popped at
    // the tail). A GenList keeps its first few elements inside itself, so a
    // usual message is parsed without a heap allocation, and Styles() copies
    // the runs into a list of the right size in one go.
    GenList<zTextElement> runs;
    GenList<zTextElement> fontStack;
    zTextElement current;
    uint32 committedOffset = 0;

    // Attribute cursor: the tag text being read and the position in it.
    std::string_view attributeText;
    size_t attributePos = 0;
};

// Web and e-mail addresses written as plain text ("http://", "https://",
// "www." and name@domain.tld): runs of `text` that carry no link already get
// one over each address found, "www." addresses aiming at "http://" and mail
// addresses at "mailto:". Punctuation that ends a sentence is left outside.
void LinkPlainAddresses(const char* text, uint32 length, GenList<zTextElement>* runs);

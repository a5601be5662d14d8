/*
 * Checks the two value types that describe a run of styled text: zLink, a target that may be
 * absent, and zTextElement, which holds font, colour, style and link values beside flags saying
 * which of them apply. The setters keep flags and values in step, but ResetFont and Clear drop
 * flags while some values stay behind, so the flags decide what counts. The backup tests cover
 * saving the font and link of one element and returning another to them.
 */
#include <TextElement.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

TEST(zLink, EqualityIgnoresCaseAndNeedsBothValid) {
    EXPECT_EQ(zLink(), zLink());
    EXPECT_EQ(zLink("http://Example.COM/"), zLink("http://example.com/"));
    EXPECT_FALSE(zLink("a") == zLink("b"));
    // An empty target is still a target, so it differs from a link that has none, while two links
    // without a target are equal.
    EXPECT_FALSE(zLink("") == zLink());
    EXPECT_EQ(zLink(static_cast<const char*>(nullptr)), zLink());
}

// Copies and moves, into links that are empty or hold a target, from links
// that are empty or hold a target: the result always equals the source.
TEST(zLink, CopiesAndMovesCarryTheTargetOrItsAbsence) {
    // Null stands for no target and "" for an empty one; the 4 by 4 pairs include copying each
    // kind over itself.
    const char* const targets[] = {nullptr, "", "x", "http://www.example.com/a/long/page.html"};
    for (const char* from : targets) {
        for (const char* into : targets) {
            const zLink source(from);
            SCOPED_TRACE(std::string("from ") + (from ? from : "none") + " into " +
                         (into ? into : "none"));

            zLink copied(into);
            copied = source;
            zLink moved(into);
            // The moves work on spare copies, because source has to stay intact for the comparison
            // below.
            zLink spare = source;
            moved = std::move(spare);
            zLink spare2 = source;
            const zLink constructed(std::move(spare2));
            const zLink copyConstructed(source);

            for (const zLink* link : std::initializer_list<const zLink*>{
                     &copied, &moved, &constructed, &copyConstructed}) {
                // Compares the members one by one, since == would let a difference in case pass.
                EXPECT_EQ(link->valid, source.valid);
                EXPECT_EQ(link->url, source.url);
            }
        }
    }
}

TEST(zTextElement, CopiesAreDeep) {
    zTextElement original;
    original.SetFontFace("Sans");
    original.SetLink(zLink("http://a/"));
    zTextElement copy = original;
    // Changing the original after the copy shows whether the two still share the face or the link.
    original.SetFontFace("Serif");
    original.link.SetLink("http://b/");
    EXPECT_STREQ(copy.Face(), "Sans");
    EXPECT_STREQ(copy.link.Url(), "http://a/");
}

TEST(zTextElement, FlagsFollowTheValuesSet) {
    zTextElement element;
    element.SetFontSize(12);
    element.SetFontColor(zColor{1, 2, 3, true});
    EXPECT_EQ(element.flags, uint32(HAS_SIZE | HAS_COLOR));
    // A size of -1 and a colour that isn't valid mean "not set", so they clear their flags again.
    element.SetFontSize(-1);
    element.SetFontColor(zColor{1, 2, 3, false});
    EXPECT_EQ(element.flags, 0u);

    element.CombineFontStyle(STYLE_BOLD | STYLE_ITALIC, true);
    // Passing false removes just the named bits: bold and italic less bold leaves italic.
    // HAS_STYLE goes only when the last bit does.
    element.CombineFontStyle(STYLE_BOLD, false);
    EXPECT_EQ(element.style, uint32(STYLE_ITALIC));
    EXPECT_EQ(element.flags, uint32(HAS_STYLE));
    element.CombineFontStyle(STYLE_ITALIC, false);
    EXPECT_EQ(element.flags, 0u);

    element.SetLink(zLink("x"));
    EXPECT_TRUE(element.flags & HAS_LINK);
    element.SetLink(zLink());
    EXPECT_FALSE(element.flags & HAS_LINK);
}

TEST(zTextElement, ResetFontKeepsValuesButNotFlags) {
    zTextElement element;
    element.SetFontSize(18);
    element.SetFontFace("Sans");
    element.CombineFontStyle(STYLE_BOLD, true);
    element.ResetFont();
    EXPECT_FALSE(element.HasUniqueFont());
    // The style isn't part of the font here, so its flag survives.
    EXPECT_EQ(element.flags, uint32(HAS_STYLE));
    EXPECT_EQ(element.size, 18);
    EXPECT_STREQ(element.Face(), "Sans");
}

TEST(zTextElement, ClearLeavesColourAndLink) {
    zTextElement element;
    element.offset = 7;
    element.SetFontColor(zColor{9, 8, 7, true});
    element.SetFontSize(10);
    element.SetLink(zLink("x"));
    element.Clear();
    EXPECT_EQ(element.flags, 0u);
    EXPECT_EQ(element.offset, 0u);
    EXPECT_EQ(element.size, -1);
    // The colour and link remain readable although their flags are gone.
    EXPECT_EQ(element.color, (zColor{9, 8, 7, true}));
    EXPECT_STREQ(element.link.Url(), "x");
}

TEST(zTextElement, BackupCarriesFontAndLinkButNotStyleOrOffset) {
    zTextElement source;
    source.offset = 5;
    source.SetFontSize(24);
    source.SetFontColor(zColor{10, 20, 30, true});
    source.CombineFontStyle(STYLE_UNDERLINE, true);
    source.SetLink(zLink("l"));

    zTextElement backup;
    backup.MakeFontBackup(source);
    EXPECT_EQ(backup.offset, 0u);
    EXPECT_EQ(backup.style, 0u);
    // The flags are taken whole, so they include HAS_STYLE even though the backup's own style
    // stays 0.
    EXPECT_EQ(backup.flags, source.flags);
    EXPECT_EQ(backup.size, 24);
    EXPECT_STREQ(backup.link.Url(), "l");
}

TEST(zTextElement, RestoreReturnsToTheSnapshot) {
    zTextElement snapshot;
    snapshot.SetFontColor(zColor{255, 0, 0, true});

    zTextElement current = snapshot;
    current.SetFontSize(18);
    current.SetFontColor(zColor{0, 0, 255, true});
    current.SetLink(zLink("x"));
    current.CombineFontStyle(STYLE_BOLD, true);

    current.RestoreFontBackup(snapshot);
    // HAS_COLOR comes back from the snapshot and HAS_STYLE is the element's own: size and link
    // were unset in the snapshot and are dropped, while bold stays.
    EXPECT_EQ(current.flags, uint32(HAS_COLOR | HAS_STYLE));
    EXPECT_EQ(current.color, (zColor{255, 0, 0, true}));
    EXPECT_EQ(current.size, -1);
    EXPECT_EQ(current.link.Url(), nullptr);
    EXPECT_EQ(current.style, uint32(STYLE_BOLD));
}

TEST(zTextElement, RestoreTreatsInvalidColoursAsEqual) {
    zTextElement snapshot;
    snapshot.color = zColor{1, 1, 1, false};
    zTextElement current;
    current.color = zColor{2, 2, 2, false};
    current.RestoreFontBackup(snapshot);
    EXPECT_EQ(current.color.red, 2) << "no colour was set, so none is copied";
}

} // namespace

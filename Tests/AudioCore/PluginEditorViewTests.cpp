/*
 * Renders the plugin editor view in a test host, once with a unit's own controls and once with
 * only the fallback sentence, and checks slider edits against the unit itself as well as the text
 * on screen.
 */
#include "AudioCore/PluginEditorView.h"
#include "Platform/AudioUnits/DemoEffects.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"

#include <gtest/gtest.h>

using namespace audiocore;
namespace pau = platform::audiounits;

TEST(PluginEditorView, OneSliderPerParameterMovesTheLiveUnit) {
    runtime::TestRuntime rt;
    auto band = pau::demo::makeBand();
    PluginEditorContent content;
    content.title = "Parametric Band";
    // The view gets the same shared unit the test keeps, so a slider move can be read back from
    // `band` directly.
    content.unit = band;
    content.editor = band->editor();
    viewkit::TestHost host(rt, viewkit::make<PluginEditorView>(content));
    EXPECT_EQ(host.count(viewkit::q::slider()), 3u);
    EXPECT_TRUE(host.exists(viewkit::q::text("1000 Hz")));
    EXPECT_TRUE(host.exists(viewkit::q::text("0.0 dB")));
    host.find(viewkit::q::label("Gain") && viewkit::q::slider()).slide(-6);
    EXPECT_EQ(band->parameter(pau::demo::bandParam::gainDB), -6);
    // The expected text has the typographic minus sign (U+2212), not the ASCII hyphen; a plain
    // "-6.0 dB" would not match.
    EXPECT_TRUE(host.exists(viewkit::q::text("−6.0 dB")));
    host.find(viewkit::q::label("Frequency") && viewkit::q::slider()).slide(50000);
    EXPECT_EQ(band->parameter(pau::demo::bandParam::frequency), 20000) << "clamped to the range";
}

TEST(PluginEditorView, AnEffectWithoutAnEditorShowsTheFallbackSentence) {
    runtime::TestRuntime rt;
    // Neither `unit` nor `editor` is set, which leaves the view only the fallback text to show.
    PluginEditorContent content;
    content.title = "Mono Chorus";
    content.fallbackText = PluginEditorContent::fallbackSentence("Mono Chorus");
    viewkit::TestHost host(rt, viewkit::make<PluginEditorView>(content));
    auto label =
        host.find(viewkit::q::text("Mono Chorus has no editor window. Its settings are saved with the chain."));
    // With the 20-point inset on each side this fills 360 by 100 (320 + 2 × 20, 60 + 2 × 20), the
    // size the rack tests expect for a fallback window.
    EXPECT_EQ(label.frame().size.width, 320);
    EXPECT_EQ(label.frame().size.height, 60);
    EXPECT_EQ(label.frame().minX(), 20);
    EXPECT_EQ(label.frame().minY(), 20);
}

/*
 * Draws the add-a-TV sheet from the model's stage and passes what the person does back to the
 * model. AddTVSheets makes a model for each sheet and remembers it weakly, so those still alive
 * can be closed together. In the view, body() lays a scrolling content() over a fixed footer(),
 * and both switch on the same stage, so a new stage needs a branch in each. Appearing starts
 * discovery and disappearing closes the model, so the Close and Done buttons need only dismiss the
 * sheet.
 */
#include "Quendal/TV/AddTVView.h"
#include "Support/Unicode.h"

#include "QuendalKit/TV/TVText.h"
#include "Support/Required.h"
#include "Support/ShownText.h"

namespace tv {

using namespace viewkit;
using quendalkit::DiscoveredTV;
using quendalkit::TVInstallStep;
using Stage = AddTVModel::Stage;

namespace {

Element secondaryCaption(std::string text) {
    return Text(std::move(text)).font(Brand::caption).foregroundStyle(Color::secondary());
}

} // namespace

AddTVSheets::AddTVSheets(std::function<AddTVServices()> services)
    : services_(support::requireService(std::move(services), "AddTVSheets", "maker of sheet services")) {}

// The list holds weak pointers, so it never keeps a model alive. Entries whose model is gone are
// dropped before the new one joins, which keeps the list from growing with each sheet opened.
std::shared_ptr<AddTVModel> AddTVSheets::makeModel() {
    auto model = AddTVModel::make(services_());
    std::erase_if(models_, [](const std::weak_ptr<AddTVModel>& m) { return m.expired(); });
    models_.push_back(model);
    return model;
}

void AddTVSheets::closeAll() {
    // The list is moved out first, so a makeModel() set off by close() can't disturb the loop.
    // Each lock() holds its model until close() returns, and a model already gone is skipped.
    auto models = std::move(models_);
    for (auto& weak : models)
        if (auto m = weak.lock()) m->close();
}

AddTVView::AddTVView(std::shared_ptr<AddTVSheets> sheets)
    : model(this, [sheets = support::requireService(std::move(sheets), "AddTVView", "sheet list")] {
          return sheets->makeModel();
      }) {}

std::string AddTVView::termsURL() { return "https://developer.vendor-tools.test/tools/releases/platform-tools"; }

Element BrowserNetworkNotice::body() const {
    if (!browser->accessDenied.get()) return Empty();
    return BrandCard({
        Text("Allow Norvane under Local Network in Privacy & Security.").font(Brand::body),
        Button("Open Local Network", [open = *openURL] { open(settingsURL); })
            .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
    });
}

Element AddTVView::body() const {
    const Stage& stage = model->stage.get();
    // Dismissal is blocked while a step is under way in the sending stage, but not once that step
    // is installed, though the stage is then still sending. In the other stages the sheet can be
    // dismissed, and onDisappear then closes the model.
    const bool installing = stage.kind == Stage::sending && stage.step.kind != TVInstallStep::installed;
    // The handlers share ownership of the model, so close() has a live model to work on even as
    // the view goes away.
    auto m = model.get().shared_from_this();
    return VStack(leading, 0,
                  {
                      ScrollView(Axis::vertical, content().padding(24).maxWidth(Alignment::leading()), true),
                      Divider(),
                      HStack(center, 8, {footer(), Spacer()}).padding(18),
                  })
        .frame(width, height)
        .tint(Brand::violetBright)
        .interactiveDismissDisabled(installing)
        .onAppear([m] { m->start(); })
        .onDisappear([m] { m->close(); });
}

Element AddTVView::title() const {
    const auto& selected = model->selected.get();
    return PanelHeader("tv", selected ? "Adding " + selected->name : std::string("Add a TV"));
}

Element AddTVView::content() const {
    const Stage& stage = model->stage.get();
    Element inner;
    switch (stage.kind) {
    case Stage::browse: inner = browse(); break;
    case Stage::gettingTools:
        inner = Group(
            {title(), BrandCard({Label("Downloading Google’s Android SDK Platform-Tools…", "arrow.down.circle")})});
        break;
    case Stage::waiting: inner = waiting(stage.since); break;
    case Stage::rejected: {
        const auto& selected = model->selected.get();
        std::optional<std::string> subtitle;
        if (selected) subtitle = "Nothing was installed on " + selected->name;
        inner = Group({PanelHeader("tv", "The TV said no", subtitle),
                       Text("Ask again and choose Allow on the TV.").font(Brand::body)});
        break;
    }
    case Stage::sending: inner = sending(stage.step); break;
    case Stage::failed:
        inner = Group({title(), BrandCard({Text(stage.message).font(Brand::body).fixedSize(false, true)})});
        break;
    }
    return VStack(leading, 16, {std::move(inner)});
}

Element AddTVView::browse() const {
    auto& m = model.get();
    const auto& tvs = m.tvs.get();
    std::vector<Element> list;
    if (tvs.empty()) {
        list.push_back(Text("Looking for Android TVs…").font(Brand::headline));
        list.push_back(secondaryCaption("Make sure the TV is on and connected to the same network as this Mac."));
    } else {
        // Rows are told apart by id, and the last one gets no divider: three TVs give two
        // dividers. The id is copied into the row builder, which then doesn't depend on this
        // reference to the model's list.
        const std::string lastID = tvs.back().id;
        list.push_back(ForEach(
            tvs, [](const DiscoveredTV& t) { return t.id; },
            [this, lastID](const DiscoveredTV& t) {
                return t.id == lastID ? row(t) : VStack(leading, 8, {row(t), Divider()});
            }));
    }
    // The steps win once asked for. The button that asks for them appears here only with an empty
    // list, since a listed TV that isn't ready has its own Show me button in row().
    Element settings = Empty();
    if (m.showSettings.get()) {
        settings = tvSettings();
    } else if (tvs.empty()) {
        // A plain pointer, so the handler doesn't keep the model alive and must not run after it
        // is gone.
        auto* model_ = &m;
        settings = Button("Show me the TV setting", [model_] {
                       model_->showSettings.set(true);
                   }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary));
    }
    Element help = Empty();
    if (m.showNetworkHelp.get()) {
        help = BrandCard({
            Text("No TV has opened access yet").font(Brand::headline),
            secondaryCaption("A guest network can hide devices. If this Mac is using a VPN, pause it for a minute.")
                .fixedSize(false, true),
        });
    }
    Element tools = Empty();
    if (m.needsTools.get()) {
        tools = Group({
            secondaryCaption(
                "The first install downloads Google’s Android SDK Platform-Tools into Norvane’s Application Support folder and runs Google’s adb tool from there. Norvane checks the download against Google’s published checksum and Google’s signature first.")
                .fixedSize(false, true),
            Link("Google’s SDK terms", termsURL()).font(Brand::caption),
        });
    }
    return Group({
        PanelHeader("tv", "Add a TV", std::string("TVs found on your network")),
        make<BrowserNetworkNotice>(m.browser()),
        BrandCard(Children(std::move(list))),
        std::move(settings),
        std::move(help),
        manualAddress(),
        std::move(tools),
    });
}

Element AddTVView::row(const DiscoveredTV& tv) const {
    auto* m = &model.get();
    std::vector<Element> names;
    names.push_back(Text(tv.name).font(Brand::headline));
    if (tv.address && tv.address->host() != tv.name) names.push_back(secondaryCaption(tv.address->host()));
    Element action = tv.isReady ? Button("Install",
                                         [m, tv] {
                                             // The handler works on its own copy of the TV, as it
                                             // was when the row was drawn. The address is checked
                                             // too, because the Install button is shown on isReady
                                             // alone.
                                             if (!tv.isReady || !tv.address) return;
                                             // Must be set before attempt(), which connects to
                                             // `selected`. The false marks a first try; Ask again
                                             // in the footer passes true.
                                             m->selected.set(tv);
                                             m->attempt(false);
                                         })
                                      .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                      .accessibilityLabel("Install on " + support::shown::name(tv.name))
                                : Button("Show me", [m] {
                                      m->showSettings.set(true);
                                  }).buttonStyle(BrandButtonStyle(BrandButtonStyle::plain));
    return HStack(center, 10,
                  {
                      VStack(leading, 2, Children(std::move(names))),
                      Spacer(),
                      tv.isReady ? Element(StatusChip("Ready", StatusChip::good)).fixedSize()
                                 : Element(StatusChip("Needs one setting", StatusChip::warn)).fixedSize(),
                      std::move(action),
                  });
}

Element AddTVView::tvSettings() const {
    return BrandCard({
        Text("On your TV").font(Brand::headline),
        Text("1. Settings › System › About"),
        Text("2. Press OK on “Android TV OS build” seven times"),
        Text("3. Back › Developer options › USB debugging: On"),
        secondaryCaption("Looking again every few seconds"),
    });
}

Element AddTVView::manualAddress() const {
    auto* m = &model.get();
    // Spaces alone count as blank and leave the button disabled. Submitting from the field isn't
    // held back by this flag, so checkAddress() can be reached with blank text too.
    const bool blank = quendalkit::tvtext::trimmedWhiteSpace(m->address.get()).empty();
    Element problem = Empty();
    if (const auto& text = m->addressProblem.get())
        problem = Text(*text).font(Brand::caption).foregroundStyle(Color::dynamic(0x9A5B00, 0xF2B450));
    return BrandCard({
        Text("Type the TV’s address").font(Brand::headline),
        secondaryCaption("On the TV, look under Settings › Network."),
        HStack(center, 8,
               {
                   TextField("192.168.1.50", bind(m->address))
                       .textFieldStyle(TextFieldStyle::roundedBorder)
                       .accessibilityLabel("TV address")
                       .onSubmit([m] { m->checkAddress(); }),
                   Button("Check address", [m] { m->checkAddress(); })
                       .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                       .disabled(blank),
               }),
        std::move(problem),
    });
}

Element AddTVView::waiting(double since) const {
    // The timeline's closure gets a copy of the view, so it can call title() after waiting() has
    // returned.
    auto self = *this;
    return TimelineView(
        1.0,
        [self, since](double now) {
            std::vector<Element> card;
            card.push_back(Text("Allow USB debugging?").font(Brand::headline));
            card.push_back(
                Text("On the TV, select Always allow from this computer, then choose Allow.").font(Brand::body));
            card.push_back(StatusChip("Waiting for the TV", StatusChip::warn));
            // Worked out from the time passed in, so the note turns up without a change of stage.
            // With since at 1000 it is absent at 1029 and present from 1030 on.
            if (now >= since + 30) {
                card.push_back(Divider());
                card.push_back(
                    secondaryCaption(
                        "The TV is waiting for someone with the remote. If the question went away, choose Ask again.")
                        .fixedSize(false, true));
            }
            return VStack(leading, 12, {self.title(), BrandCard(Children(std::move(card)))});
        },
        since);
}

Element AddTVView::sending(const TVInstallStep& step) const {
    const bool done = step.kind == TVInstallStep::installed;
    // The version is read only for the installing and installed steps; any other step gets the
    // download wording, which names no version.
    const bool versioned = step.kind == TVInstallStep::installing || done;
    const std::string second =
        versioned ? "Norvane TV " + step.version + " sent and installed" : "Download and check Norvane TV";
    return Group({
        title(),
        BrandCard({
            installRow("The TV said yes", "Done", StatusChip::good),
            Divider(),
            done ? installRow(second, "Done", StatusChip::good) : installRow(second, "Working", StatusChip::neutral),
        }),
    });
}

Element AddTVView::installRow(const std::string& title, const std::string& state, StatusChip::Tone tone) {
    return HStack(center, 8, {Text(title).font(Brand::headline), Spacer(), StatusChip(state, tone)});
}

Element AddTVView::footer() const {
    auto m = model.get().shared_from_this();
    const Stage& stage = m->stage.get();
    // back() comes first, so the attempt is abandoned before looking resumes. start() does nothing
    // if a discovery loop is already running, so the same pair serves both Cancel and Back to TVs.
    auto again = [m] {
        m->back();
        m->start();
    };
    // There is no default branch, so a compiler that checks enum switches can point out a stage
    // left out here. The return after the switch covers a value outside the enum.
    switch (stage.kind) {
    case Stage::browse:
        return Button("Close", [close = *dismiss] { close(); }).buttonStyle(BrandButtonStyle(BrandButtonStyle::plain));
    case Stage::gettingTools: return Button("Cancel", again).buttonStyle(BrandButtonStyle(BrandButtonStyle::plain));
    case Stage::waiting:
    case Stage::rejected:
    case Stage::failed:
        return HStack(
            center, 8,
            {
                Button("Ask again", [m] { m->attempt(true); }).buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                Button("Back to TVs", again).buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)),
            });
    case Stage::sending:
        // Until the step is installed there is no button, just a spinner, in line with body()
        // blocking dismissal for the same steps.
        if (stage.step.kind == TVInstallStep::installed)
            return Button("Done", [close = *dismiss] { close(); })
                .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary));
        return ProgressView().controlSize(ControlSize::small).accessibilityLabel("Adding this TV");
    }
    return Empty();
}

} // namespace tv

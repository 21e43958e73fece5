/*
 * Builds the sheet as one column: title, body text, note, then a row with the two answers pushed
 * to its far end. Either button hands its choice to the session's answerCount and does no more, so
 * everything that follows an answer is the session's work.
 */
#include "Quendal/Vennick/CountSheet.h"

#include "QuendalKit/Vennick/VennickWords.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;
namespace words = quendalkit::VennickWords;

// Interactive dismissal is switched off because closing that way would carry no answer to the
// session. The cancel shortcut is tied to the "No thanks" button, so it goes through answerCount
// like a click.
Element CountSheet::body() const {
    // A bare pointer for the button actions: it does not keep the session alive, so they rely on
    // the session outliving them.
    TakeSession* session = &s.get();
    return VStack(leading, 14,
                  {
                      Text(std::string(words::countQuestionTitle))
                          .font(Font::system(20, FontWeight::semibold, FontDesign::rounded)),
                      Text(std::string(words::countQuestionBody))
                          .font(Brand::subheadline)
                          .foregroundStyle(Color::secondary())
                          .fixedSize(false, true),
                      Text(std::string(words::countQuestionNote))
                          .font(Brand::subheadline)
                          .foregroundStyle(Color::secondary())
                          .fixedSize(false, true),
                      HStack(center,
                             {
                                 Spacer(),
                                 Button("No thanks", [session] { session->answerCount(quendalkit::CountChoice::no); })
                                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                                     .keyboardShortcut(KeyboardShortcut::cancelAction()),
                                 Button("Yes, count mine",
                                        [session] { session->answerCount(quendalkit::CountChoice::yes); })
                                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                     .keyboardShortcut(KeyboardShortcut::defaultAction()),
                             }),
                  })
        .padding(24)
        .frame(width, std::nullopt, Alignment::leading())
        .interactiveDismissDisabled();
}

} // namespace vennickapp

#pragma once
// The gadget rules that the whole program relies on, as one suite that every gadget layer runs:
// the in-memory one on both systems, Qt on Linux, Windows' own controls on Windows. Each layer's
// test file gives a backend, a struct of static functions that do what a user or the system
// does to that layer's window:
//   make()                          a new layer (nullptr: none here)
//   click(ui, gadget)               the user clicks a button
//   request_close(ui)               the close box is pressed
//   on_message(ui, fn)              fn(title, text) is called for every message shown, which
//                                   then counts as dismissed
//   start_hidden(ui, hidden)        the process was started with a hidden show state
//   visible(ui)                     the window is on screen
//   shown_picture(ui, gadget)       the pixels the picture display shows (none: empty)
//   paste_at_end(ui, gadget, text)  the user pastes text at the end of a field
//   tear_down()                     undoes what the functions above changed for the process
// and instantiates the suite with it, in an anonymous namespace inside brinkmoor:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Layer, UiContract, Backend);
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fonts/font.h"
#include "platform/images/image.h"
#include "platform/ui/ui.h"

namespace brinkmoor {
// Each test file has the suite of its own, registered and instantiated there.
namespace {

using MessageFn = std::function<void(const std::string&, const std::string&)>;

// Gadget numbers of the test window.
enum : int {
  kPanel = 0,
  kLabel = 1,
  kEditor = 2,
  kList = 3,
  kPicture = 4,
  kButton = 5,
  kField = 6,
  kPassword = 7,
  kSlider = 8,
  kCombo = 9,
};

template <typename Backend>
class UiContract : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_ = Backend::make();
    ASSERT_NE(ui_, nullptr) << "no gadget layer";
  }
  void TearDown() override { Backend::tear_down(); }

  // A window with one gadget of each kind, most of them on two tabs.
  void open(bool visible = true) {
    WindowSpec window;
    window.title = "Contract";
    window.x = 40;
    window.y = 30;
    window.width = 400;
    window.height = 300;
    window.minimize_box = true;
    window.visible = visible;
    ASSERT_TRUE(ui_->open_window(window));
    ui_->add_gadget({kPanel, GadgetKind::Panel, 5, 5, 390, 290, ""});
    ui_->begin_tab(kPanel, "First");
    ui_->add_gadget({kLabel, GadgetKind::Label, 3, 3, 200, 20, "Label:"});
    ui_->add_gadget({kEditor, GadgetKind::Editor, 3, 25, 370, 80, ""});
    ui_->add_gadget({kList, GadgetKind::List, 3, 110, 370, 60, ""});
    ui_->add_gadget({kPicture, GadgetKind::Picture, 3, 175, 360, 100, ""});
    ui_->begin_tab(kPanel, "Second");
    ui_->add_gadget({kButton, GadgetKind::Button, 3, 3, 100, 25, "Press"});
    ui_->add_gadget({kField, GadgetKind::TextField, 3, 30, 200, 20, "field"});
    ui_->add_gadget({kPassword, GadgetKind::PasswordField, 3, 55, 200, 20, ""});
    ui_->add_gadget({kSlider, GadgetKind::TrackBar, 3, 80, 300, 20, ""});
    ui_->add_gadget({kCombo, GadgetKind::ComboBox, 3, 105, 200, 20, ""});
    ui_->end_panel();
  }

  std::vector<std::string> lines(int gadget) const {
    std::vector<std::string> out;
    for (int i = 0; i < ui_->count(gadget); ++i) out.push_back(ui_->item(gadget, i));
    return out;
  }

  std::unique_ptr<Ui> ui_;
};

TYPED_TEST_SUITE_P(UiContract);

using Lines = std::vector<std::string>;

TYPED_TEST_P(UiContract, EditorCountsTheLinesOfItsText) {
  this->open();
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\n", {"a", ""}},
      {"\n", {"", ""}},
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"a\rb", {"a", "b"}},
      {"one\n\nthree", {"one", "", "three"}},
      {"  [x=5] tab\there ", {"  [x=5] tab\there "}},
  };
  Ui& ui = *this->ui_;
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    ui.set_text(kEditor, c.text);
    EXPECT_EQ(ui.count(kEditor), static_cast<int>(c.lines.size()));
    EXPECT_EQ(this->lines(kEditor), c.lines);
    // Past either end there is no line.
    EXPECT_EQ(ui.item(kEditor, -1), "");
    EXPECT_EQ(ui.item(kEditor, static_cast<int>(c.lines.size())), "");
  }
}

TYPED_TEST_P(UiContract, EditorAppendsLines) {
  this->open();
  struct Case {
    std::string start;  // set first
    Lines appends;
    Lines lines;
  };
  const Case cases[] = {
      {"", {""}, {""}},
      {"", {"", "x"}, {"", "x"}},
      {"", {"", ""}, {"", ""}},
      {"", {"a", "b"}, {"a", "b"}},
      {"", {"a", ""}, {"a", ""}},
      {"", {"a", "", "c"}, {"a", "", "c"}},
      {"a\n", {"b"}, {"a", "", "b"}},
      {"a", {"b"}, {"a", "b"}},
  };
  Ui& ui = *this->ui_;
  for (const Case& c : cases) {
    SCOPED_TRACE("start \"" + c.start + "\", " + std::to_string(c.appends.size()) + " appends");
    ui.set_text(kEditor, c.start);
    for (const auto& line : c.appends) ui.append(kEditor, line);
    EXPECT_EQ(ui.count(kEditor), static_cast<int>(c.lines.size()));
    EXPECT_EQ(this->lines(kEditor), c.lines);
  }
  // Setting the text again forgets an appended empty line.
  ui.set_text(kEditor, "");
  ui.append(kEditor, "");
  ASSERT_EQ(ui.count(kEditor), 1);
  ui.set_text(kEditor, "");
  EXPECT_EQ(ui.count(kEditor), 0);
}

TYPED_TEST_P(UiContract, EditorTextIsItsLinesJoined) {
  this->open();
  Ui& ui = *this->ui_;
  ui.append(kEditor, "first");
  ui.append(kEditor, "");
  ui.append(kEditor, "third");
  EXPECT_EQ(ui.text(kEditor), "first\n\nthird");
}

// A long script: every line reads back whatever order lines are read in (in order, backwards,
// jumping about), after it was set whole, appended line by line, or both.
TYPED_TEST_P(UiContract, EditorReadsAnyLineOfALongText) {
  this->open();
  Ui& ui = *this->ui_;
  constexpr int kLines = 1000;
  const auto line_text = [](int i) {
    return i % 7 == 3 ? std::string() : "line " + std::to_string(i) + std::string(i % 13, 'x');
  };
  std::string whole;
  for (int i = 0; i < kLines / 2; ++i) {
    if (i > 0) whole += '\n';
    whole += line_text(i);
  }
  for (const bool set_first : {true, false}) {
    SCOPED_TRACE(set_first ? "set, then appended" : "appended");
    ui.set_text(kEditor, set_first ? whole : "");
    for (int i = set_first ? kLines / 2 : 0; i < kLines; ++i) ui.append(kEditor, line_text(i));
    ASSERT_EQ(ui.count(kEditor), kLines);
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(ui.item(kEditor, i), line_text(i)) << i;
    for (int i = kLines - 1; i >= 0; --i) ASSERT_EQ(ui.item(kEditor, i), line_text(i)) << i;
    for (int step = 0, i = 0; step < kLines; ++step, i = (i + 389) % kLines)
      ASSERT_EQ(ui.item(kEditor, i), line_text(i)) << i;
    EXPECT_EQ(ui.item(kEditor, kLines), "");
    // A line appended after reading is read like the others; one holding a line break is two.
    ui.append(kEditor, "tail\r\nend");
    EXPECT_EQ(ui.count(kEditor), kLines + 2);
    EXPECT_EQ(ui.item(kEditor, kLines - 1), line_text(kLines - 1));
    EXPECT_EQ(ui.item(kEditor, kLines + 1), "end");
    EXPECT_EQ(ui.item(kEditor, kLines), "tail");
  }
}

// Help that calls every bracketed run a tag, for the rules that do not depend on what it says.
EditorHelp bracket_help(int* calls) {
  EditorHelp help;
  help.spans = [calls](std::string_view line) {
    ++*calls;
    std::vector<EditorSpan> spans;
    const size_t open = line.find('[');
    const size_t close = line.find(']', open == std::string_view::npos ? 0 : open);
    if (open != std::string_view::npos && close != std::string_view::npos)
      spans.push_back({open, close + 1 - open, EditorSpan::Kind::Tag, false});
    return spans;
  };
  help.hover = [](std::string_view, size_t) { return std::string("a tag"); };
  return help;
}

// Help only changes how the editor looks: its lines, count and text stay what they were given,
// also once the window has handled its pending events, and the help stays with the editor.
TYPED_TEST_P(UiContract, EditorHelpChangesNothingTheProgramReads) {
  this->open();
  Ui& ui = *this->ui_;
  int calls = 0;
  ui.set_editor_help(kEditor, bracket_help(&calls));
  ui.set_editor_help(kLabel, bracket_help(&calls));  // not an editor: taken as nothing
  ui.set_text(kLabel, "[x]");
  EXPECT_EQ(ui.text(kLabel), "[x]");
  struct Case {
    std::string text;
    Lines appends;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}, {}},
      {"", {""}, {""}},
      {"[b]x\n\xb3[i]", {}, {"[b]x", "\xb3[i]"}},
      {"a\n", {"[size-9]", ""}, {"a", "", "[size-9]", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    ui.set_text(kEditor, c.text);
    for (const auto& line : c.appends) ui.append(kEditor, line);
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(ui.count(kEditor), static_cast<int>(c.lines.size()));
      EXPECT_EQ(this->lines(kEditor), c.lines);
      // What the window does with its events (a highlighter works late) changes none of it.
      EXPECT_EQ(ui.wait_event(0).kind, UiEvent::Kind::None);
      ui.keep_painting();
    }
  }
  // Letting the window paint takes no event away from the program.
  TypeParam::click(ui, kButton);
  ui.keep_painting();
  const UiEvent click = ui.wait_event(1000);
  EXPECT_EQ(click.kind, UiEvent::Kind::Gadget);
  EXPECT_EQ(click.gadget, kButton);
}

TYPED_TEST_P(UiContract, TrackBarClampsIntoItsRange) {
  this->open();
  Ui& ui = *this->ui_;
  EXPECT_EQ(ui.state(kSlider), 1);  // starts at the low end
  const std::pair<int, int> cases[] = {{0, 1},   {15, 10}, {5, 5},  {1, 1},
                                       {10, 10}, {-3, 1},  {11, 10}};
  for (const auto& [set, read] : cases) {
    ui.set_state(kSlider, set);
    EXPECT_EQ(ui.state(kSlider), read) << "set " << set;
  }
}

TYPED_TEST_P(UiContract, ListAndDropDownSelectEntriesOrNone) {
  this->open();
  Ui& ui = *this->ui_;
  for (const int gadget : {kList, kCombo}) {
    SCOPED_TRACE(gadget == kList ? "list" : "drop-down list");
    EXPECT_EQ(ui.count(gadget), 0);
    EXPECT_EQ(ui.state(gadget), -1);
    EXPECT_EQ(ui.text(gadget), "");
    ui.set_state(gadget, 0);  // no entries: nothing to select
    EXPECT_EQ(ui.state(gadget), -1);

    ui.append(gadget, "zeta.png");
    EXPECT_EQ(ui.state(gadget), -1) << "adding an entry selects nothing";
    EXPECT_EQ(ui.text(gadget), "");
    ui.append(gadget, "alpha.jpg");
    ui.append(gadget, "mid.bmp");
    EXPECT_EQ(ui.count(gadget), 3);
    EXPECT_EQ((Lines{ui.item(gadget, 0), ui.item(gadget, 1), ui.item(gadget, 2)}),
              (Lines{"zeta.png", "alpha.jpg", "mid.bmp"}))
        << "entries stay in the order added";
    EXPECT_EQ(ui.item(gadget, 3), "");
    EXPECT_EQ(ui.item(gadget, -1), "");

    const struct {
      int set;
      int state;
      std::string text;
    } cases[] = {
        {1, 1, "alpha.jpg"}, {3, -1, ""},  {2, 2, "mid.bmp"}, {-1, -1, ""},
        {0, 0, "zeta.png"},  {-5, -1, ""}, {99, -1, ""},
    };
    for (const auto& c : cases) {
      ui.set_state(gadget, c.set);
      EXPECT_EQ(ui.state(gadget), c.state) << "set " << c.set;
      EXPECT_EQ(ui.text(gadget), c.text) << "set " << c.set;
    }
    // The text of a list is its selection; it cannot be set.
    ui.set_state(gadget, 1);
    ui.set_text(gadget, "other");
    EXPECT_EQ(ui.text(gadget), "alpha.jpg");
    EXPECT_EQ(ui.count(gadget), 3);
  }
}

TYPED_TEST_P(UiContract, TextsReadBackAsTheyWereGiven) {
  this->open();
  Ui& ui = *this->ui_;
  EXPECT_EQ(ui.text(kLabel), "Label:");
  EXPECT_EQ(ui.text(kButton), "Press");
  EXPECT_EQ(ui.text(kField), "field");
  EXPECT_EQ(ui.text(kPassword), "");
  const std::string texts[] = {
      "",
      "Status.",
      "Stats file download error!",
      "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1",  // Windows-1250
      "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87",            // UTF-8
      "<b>not markup</b> & more",
      "nbsp\xa0here",
  };
  for (const int gadget : {kLabel, kButton, kField, kPassword}) {
    for (const auto& text : texts) {
      ui.set_text(gadget, text);
      EXPECT_EQ(ui.text(gadget), text) << "gadget " << gadget;
    }
  }
  // Editor lines and list entries keep their bytes as well.
  ui.set_text(kEditor, "[font=Arial]\nZa\xbf\xf3\xb3\xe6\nnbsp\xa0here\n");
  EXPECT_EQ(this->lines(kEditor),
            (Lines{"[font=Arial]", "Za\xbf\xf3\xb3\xe6", "nbsp\xa0here", ""}));
  ui.append(kEditor, "g\xea\x9cl\xb9");
  EXPECT_EQ(ui.item(kEditor, 4), "g\xea\x9cl\xb9");
  ui.append(kList, "t\xb3o.png");
  ui.set_state(kList, 0);
  EXPECT_EQ(ui.text(kList), "t\xb3o.png");
  ui.append(kCombo, "Kolory \x9c");
  ui.set_state(kCombo, 0);
  EXPECT_EQ(ui.text(kCombo), "Kolory \x9c");
}

// The settings file keeps each field on one line of its own: a line break can never get in, and
// any length that line can have is held.
TYPED_TEST_P(UiContract, TextFieldsHoldOneLineOfAnyLength) {
  this->open();
  Ui& ui = *this->ui_;
  const struct {
    std::string given;
    std::string held;
  } cases[] = {
      {"ftp.host.pl\r\n", "ftp.host.pl"},
      {"ftp.\r\nhost.pl", "ftp.host.pl"},
      {"\n\r\r\n", ""},
      {std::string("p@ss\0word", 9), "p@ssword"},
      {"has\xb3o\n \xbf\xf3\xb3w", "has\xb3o \xbf\xf3\xb3w"},  // Windows-1250 stays as given
  };
  for (const int gadget : {kField, kPassword}) {
    SCOPED_TRACE(gadget == kField ? "text field" : "password field");
    for (const auto& c : cases) {
      ui.set_text(gadget, c.given);
      EXPECT_EQ(ui.text(gadget), c.held);
    }
    // A pasted line break becomes nothing, as Enter adds nothing.
    ui.set_text(gadget, "ftp.");
    TypeParam::paste_at_end(ui, gadget, "host\r\n.pl\n");
    EXPECT_EQ(ui.text(gadget), "ftp.host.pl");

    std::string long_text;
    for (int i = 0; long_text.size() < 100000; ++i) long_text += std::to_string(i) + ",";
    ui.set_text(gadget, long_text);
    EXPECT_EQ(ui.text(gadget), long_text);
    ui.set_text(gadget, "");
    TypeParam::paste_at_end(ui, gadget, long_text);
    EXPECT_EQ(ui.text(gadget), long_text);
  }
}

TYPED_TEST_P(UiContract, PictureShowsTheImageItWasGiven) {
  this->open();
  Ui& ui = *this->ui_;
  Image picture;
  picture.width = 7;
  picture.height = 3;
  picture.channels = 3;
  for (int i = 0; i < picture.width * picture.height; ++i) {
    picture.pixels.push_back(static_cast<uint8_t>(i * 10));
    picture.pixels.push_back(static_cast<uint8_t>(255 - i));
    picture.pixels.push_back(static_cast<uint8_t>(i % 2 ? 0 : 200));
  }
  EXPECT_TRUE(TypeParam::shown_picture(ui, kPicture).pixels.empty()) << "starts with no picture";
  ui.set_picture(kPicture, picture);
  const Image shown = TypeParam::shown_picture(ui, kPicture);
  EXPECT_EQ(shown.width, 7);
  EXPECT_EQ(shown.height, 3);
  EXPECT_EQ(shown.pixels, picture.pixels);
  // The gadget keeps its own copy.
  picture.pixels.assign(picture.pixels.size(), 0);
  EXPECT_NE(TypeParam::shown_picture(ui, kPicture).pixels, picture.pixels);
}

TYPED_TEST_P(UiContract, EventsArriveInOrderAndCloseKeepsTheWindow) {
  this->open();
  Ui& ui = *this->ui_;
  EXPECT_EQ(ui.wait_event(0).kind, UiEvent::Kind::None);
  TypeParam::click(ui, kButton);
  TypeParam::request_close(ui);
  const UiEvent first = ui.wait_event(1000);
  EXPECT_EQ(first.kind, UiEvent::Kind::Gadget);
  EXPECT_EQ(first.gadget, kButton);
  EXPECT_EQ(ui.wait_event(1000).kind, UiEvent::Kind::Close);
  // Asking to close only reports; the program closes the window when it is done.
  EXPECT_TRUE(ui.window_open());
  EXPECT_TRUE(TypeParam::visible(ui));
  EXPECT_EQ(ui.text(kLabel), "Label:");
  EXPECT_EQ(ui.wait_event(0).kind, UiEvent::Kind::None);

  ui.close_window();
  EXPECT_FALSE(ui.window_open());
  EXPECT_FALSE(TypeParam::visible(ui));
  EXPECT_EQ(ui.text(kLabel), "");  // no gadget exists any more
}

TYPED_TEST_P(UiContract, MessageReturnsWhenDismissed) {
  this->open();
  Ui& ui = *this->ui_;
  std::vector<std::string> seen;
  TypeParam::on_message(ui, [&seen](const std::string& title, const std::string& text) {
    seen.push_back(title + "|" + text);
  });
  ui.message("Brinkmoor.", "Unable to connect!");
  ui.message("Error!", "Settings file is corrupted!");
  EXPECT_EQ(seen, (Lines{"Brinkmoor.|Unable to connect!", "Error!|Settings file is corrupted!"}));
}

TYPED_TEST_P(UiContract, ShowRequestsFollowTheStartState) {
  Ui& ui = *this->ui_;
  // Opened to be shown: on screen at once.
  this->open(true);
  EXPECT_TRUE(TypeParam::visible(ui));
  ui.close_window();

  // Opened hidden: created, not shown until asked.
  auto hidden_ui = TypeParam::make();
  this->ui_.swap(hidden_ui);
  this->open(false);
  EXPECT_TRUE(this->ui_->window_open());
  EXPECT_FALSE(TypeParam::visible(*this->ui_));
  EXPECT_EQ(this->ui_->wait_event(0).kind, UiEvent::Kind::None);
  EXPECT_FALSE(TypeParam::visible(*this->ui_));
  this->ui_->show_window();
  EXPECT_TRUE(TypeParam::visible(*this->ui_));

  // Started hidden: the first show request is taken as hidden, the next one shows.
  auto started_hidden_ui = TypeParam::make();
  this->ui_.swap(started_hidden_ui);
  TypeParam::start_hidden(*this->ui_, true);
  this->open(true);
  EXPECT_TRUE(this->ui_->window_open());
  EXPECT_FALSE(TypeParam::visible(*this->ui_));
  this->ui_->show_window();
  EXPECT_TRUE(TypeParam::visible(*this->ui_));
}

TYPED_TEST_P(UiContract, UnknownGadgetsReadAsNothing) {
  Ui& ui = *this->ui_;
  // Before any window and for numbers that were never created.
  for (int round = 0; round < 2; ++round) {
    for (const int gadget : {42, -1}) {
      ui.set_text(gadget, "x");
      ui.set_state(gadget, 3);
      ui.append(gadget, "x");
      ui.set_picture(gadget, Image{});
      ui.set_gadget_font(gadget, FontSpec{});
      ui.set_editor_help(gadget, EditorHelp{});
      ui.keep_painting();
      EXPECT_EQ(ui.text(gadget), "");
      EXPECT_EQ(ui.state(gadget), 0);
      EXPECT_EQ(ui.count(gadget), 0);
      EXPECT_EQ(ui.item(gadget, 0), "");
    }
    this->open();
  }
}

REGISTER_TYPED_TEST_SUITE_P(UiContract, EditorCountsTheLinesOfItsText, EditorAppendsLines,
                            EditorTextIsItsLinesJoined, EditorReadsAnyLineOfALongText,
                            EditorHelpChangesNothingTheProgramReads, TrackBarClampsIntoItsRange,
                            ListAndDropDownSelectEntriesOrNone, TextsReadBackAsTheyWereGiven,
                            TextFieldsHoldOneLineOfAnyLength, PictureShowsTheImageItWasGiven,
                            EventsArriveInOrderAndCloseKeepsTheWindow, MessageReturnsWhenDismissed,
                            ShowRequestsFollowTheStartState, UnknownGadgetsReadAsNothing);

}  // namespace
}  // namespace brinkmoor

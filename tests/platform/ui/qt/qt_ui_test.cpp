// The Qt gadget layer's own widgets: kinds, looks that the program relies on, fonts, the byte
// round trip through Qt's strings, and the real message box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/qt/qt_ui.h"
#include "platform/ui/qt/qt_ui_impl.h"

namespace brinkmoor {
namespace {

// Keeps argc and argv static because Qt's application object holds on to them for its whole life,
// then casts the result down to QtUi so tests can reach gadget_widget and window_widget; the cast
// relies on make_qt_ui returning a QtUi.
std::unique_ptr<QtUi> make_ui() {
  static char name[] = "qt_ui_test";
  static char* argv[] = {name, nullptr};
  static int argc = 1;
  std::unique_ptr<Ui> ui = make_qt_ui(argc, argv);
  return std::unique_ptr<QtUi>(static_cast<QtUi*>(ui.release()));
}

// Every test gets a layer of its own from SetUp, and no test runs on if the layer could not be
// made.
class QtUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_ = make_ui();
    ASSERT_NE(ui_, nullptr);
  }
  // Clears the message hook so that a hook set by one test cannot catch the message boxes of the
  // next.
  void TearDown() override { set_qt_message_hook(nullptr); }

  // Gives every test the same 400x558 window at (418, 172), with a Windows-1250 byte in its title;
  // minimize_box only decides whether the frame gets a minimize button.
  void open(bool minimize_box = true) {
    WindowSpec window;
    window.title = "Okno \xb3";  // Windows-1250 in the title too
    window.x = 418;
    window.y = 172;
    window.width = 400;
    window.height = 558;
    window.minimize_box = minimize_box;
    ASSERT_TRUE(ui_->open_window(window));
  }

  // Looks up a gadget's widget and narrows it with qobject_cast, which yields nullptr when the
  // gadget is missing or is another kind of widget; the tests check that with ASSERT_NE before
  // they use it.
  template <typename W>
  W* widget(int gadget) {
    return qobject_cast<W*>(ui_->gadget_widget(gadget));
  }

  std::unique_ptr<QtUi> ui_;
};

TEST(QtUiStart, TheProgramsParametersAreNotQts) {
  // Qt would take "-platform x" or "-style y" out of the command line; the program's own
  // parameters must reach it whole.
  char a0[] = "brinkmoor", a1[] = "-platform", a2[] = "minimal", a3[] = "-auto", a4[] = "-style";
  // The options sit in writable arrays, as Qt would need them to be to strip them, so the checks
  // below can show that nothing was taken out.
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  int argc = 5;
  std::unique_ptr<Ui> ui = make_qt_ui(argc, argv);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(argc, 5);
  EXPECT_STREQ(argv[1], "-platform");
  EXPECT_STREQ(argv[2], "minimal");
  EXPECT_STREQ(argv[3], "-auto");
  EXPECT_STREQ(argv[4], "-style");
  // The platform is still offscreen, so the "-platform minimal" given above was not acted on.
  EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
}

TEST_F(QtUiTest, WindowHasItsPlaceFixedSizeAndFrameButtons) {
  // Each pass opens a window with or without the minimize box; the maximize button stays off
  // either way, and the close button and system menu stay on.
  for (const bool minimize : {true, false}) {
    open(minimize);
    QWidget* w = ui_->window_widget();
    ASSERT_NE(w, nullptr);
    // The title went in as a Windows-1250 byte and must come out as the UTF-8 form of the same
    // letter.
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Okno \xc5\x82"));
    EXPECT_EQ(w->pos(), QPoint(418, 172));
    EXPECT_EQ(w->size(), QSize(400, 558));
    // A minimum and a maximum equal to the size are what make the window unresizable.
    EXPECT_EQ(w->minimumSize(), QSize(400, 558)) << "not resizable";
    EXPECT_EQ(w->maximumSize(), QSize(400, 558)) << "not resizable";
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), minimize);
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  }
}

TEST_F(QtUiTest, CentredWindowSitsInTheMiddleOfTheScreen) {
  WindowSpec window;
  window.title = "Actualization";
  window.width = 600;
  window.height = 480;
  window.centred = true;
  ASSERT_TRUE(ui_->open_window(window));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect frame = ui_->window_widget()->geometry();
  EXPECT_EQ(frame.size(), QSize(600, 480));
  // Centred up to the frame's border, which the platform may add around the client area.
  const QRect outer = ui_->window_widget()->frameGeometry();
  // Doubled coordinates keep the check in integers: the window is centred when 2*x + width equals
  // 2*screen.x + screen.width. The frame borders may shift it, and the +1 allows for an odd
  // difference that cannot be halved evenly. For example, on a screen at x 0 that is 1920 wide, a
  // 600-wide window at x 660 gives 1320 + 600 - 1920 = 0.
  const int slack = outer.width() - frame.width() + outer.height() - frame.height() + 1;
  EXPECT_LE(std::abs(2 * frame.x() + frame.width() - 2 * screen.x() - screen.width()), slack);
  EXPECT_LE(std::abs(2 * frame.y() + frame.height() - 2 * screen.y() - screen.height()), slack);
}

TEST_F(QtUiTest, GadgetsAreTheRightWidgetsInTheRightPlaces) {
  open();
  // Panel 0 becomes a QTabWidget. Each begin_tab adds a page, and the gadgets after it land on
  // that page until end_panel; after that, gadget 30 goes onto the window itself.
  ui_->add_gadget({0, GadgetKind::Panel, 5, 5, 390, 550, ""});
  ui_->begin_tab(0, "Generating");
  ui_->add_gadget({1, GadgetKind::Label, 3, 13, 360, 20, "Script:"});
  ui_->add_gadget({2, GadgetKind::Editor, 3, 33, 370, 105, ""});
  ui_->add_gadget({4, GadgetKind::List, 3, 173, 370, 85, ""});
  ui_->add_gadget({6, GadgetKind::Picture, 3, 323, 375, 100, ""});
  ui_->add_gadget({7, GadgetKind::Button, 63, 263, 260, 25, "Create signature"});
  ui_->begin_tab(0, "Settings");
  ui_->add_gadget({11, GadgetKind::TextField, 163, 73, 205, 20, ""});
  ui_->add_gadget({13, GadgetKind::PasswordField, 163, 133, 205, 20, "secret"});
  ui_->add_gadget({18, GadgetKind::TrackBar, 33, 293, 320, 20, ""});
  ui_->add_gadget({20, GadgetKind::ComboBox, 33, 233, 270, 20, ""});
  ui_->end_panel();
  ui_->add_gadget({30, GadgetKind::Label, 0, 0, 10, 10, "outside"});

  auto* tabs = widget<QTabWidget>(0);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->geometry(), QRect(5, 5, 390, 550));
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "Generating");
  EXPECT_EQ(tabs->tabText(1), "Settings");
  EXPECT_EQ(tabs->currentIndex(), 0) << "the first tab is in front";

  // Gadgets belong to the tab added last before them, placed on its page.
  for (const int g : {1, 2, 4, 6, 7})
    EXPECT_EQ(ui_->gadget_widget(g)->parentWidget(), tabs->widget(0)) << g;
  for (const int g : {11, 13, 18, 20})
    EXPECT_EQ(ui_->gadget_widget(g)->parentWidget(), tabs->widget(1)) << g;
  EXPECT_EQ(ui_->gadget_widget(30)->parentWidget(), ui_->window_widget());
  EXPECT_EQ(ui_->gadget_widget(7)->geometry(), QRect(63, 263, 260, 25));
  EXPECT_EQ(ui_->gadget_widget(20)->geometry(), QRect(33, 233, 270, 20));

  auto* label = widget<QLabel>(1);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->wordWrap());
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
  EXPECT_EQ(label->frameShape(), QFrame::NoFrame);

  auto* editor = widget<QPlainTextEdit>(2);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_FALSE(editor->isReadOnly());

  auto* list = widget<QListWidget>(4);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_FALSE(list->isSortingEnabled());

  auto* picture = widget<QLabel>(6);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->alignment(), Qt::AlignLeft | Qt::AlignTop);

  EXPECT_NE(widget<QPushButton>(7), nullptr);
  auto* field = widget<QLineEdit>(11);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
  auto* password = widget<QLineEdit>(13);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  // The password field only masks what it shows, so the program still reads the plain string.
  EXPECT_EQ(ui_->text(13), "secret") << "the text is the plain text";

  auto* slider = widget<QSlider>(18);
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->orientation(), Qt::Horizontal);
  EXPECT_EQ(slider->minimum(), 1);
  EXPECT_EQ(slider->maximum(), 10);
  EXPECT_EQ(slider->value(), 1);
  EXPECT_NE(slider->tickPosition(), QSlider::NoTicks);
  EXPECT_EQ(slider->tickInterval(), 1);

  auto* combo = widget<QComboBox>(20);
  ASSERT_NE(combo, nullptr);
  EXPECT_FALSE(combo->isEditable()) << "the user can only pick";
  // Takes one entry's row as the font height plus 4 pixels. The two checks pin maxVisibleItems to
  // the largest count that fits in 350 pixels. For example, with a 16-pixel font each row is 20
  // pixels: 17 rows are 340, which fits, and 18 rows are 360, which does not.
  const int row = QFontMetrics(combo->font()).height() + 4;
  EXPECT_LE(combo->maxVisibleItems() * row, 350);
  EXPECT_GT((combo->maxVisibleItems() + 1) * row, 350);
}

TEST_F(QtUiTest, LabelsShowMarkupAsPlainText) {
  open();
  ui_->add_gadget({1, GadgetKind::Label, 3, 3, 200, 40, ""});
  // Markup is set on purpose; with plain-text format the tags show as written and are not
  // interpreted.
  ui_->set_text(1, "<b>bold</b> <img src=x>");
  EXPECT_EQ(widget<QLabel>(1)->text(), "<b>bold</b> <img src=x>");
  EXPECT_EQ(widget<QLabel>(1)->textFormat(), Qt::PlainText);
}

TEST_F(QtUiTest, FontsArePointsAt96Dpi) {
  open();
  ui_->add_gadget({1, GadgetKind::Label, 3, 3, 200, 20, "Script:"});
  ui_->add_gadget({2, GadgetKind::Label, 3, 30, 200, 20, "default"});
  struct Case {
    FontSpec spec;
    int pixels;
  };
  // Pixels are points times 96/72, rounded: 10 pt is 13.33 and becomes 13, 8 pt is 10.67 and
  // becomes 11, and 12 pt is exactly 16.
  const Case cases[] = {
      {{"Arial", 10, false, false}, 13},
      {{"Arial", 8, false, false}, 11},
      {{"Arial", 12, true, true}, 16},
  };
  for (const Case& c : cases) {
    ui_->set_gadget_font(1, c.spec);
    const QFont font = ui_->gadget_widget(1)->font();
    EXPECT_EQ(font.family(), "Arial");
    EXPECT_EQ(font.pixelSize(), c.pixels);
    EXPECT_EQ(font.bold(), c.spec.bold);
    EXPECT_EQ(font.italic(), c.spec.italic);
    // fontconfig stands Liberation Sans in for Arial.
    EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans");
  }
  // Gadget 2 never got set_gadget_font, so Qt's WA_SetFont attribute stays unset and the label
  // keeps inheriting its parent's font.
  EXPECT_FALSE(ui_->gadget_widget(2)->testAttribute(Qt::WA_SetFont)) << "keeps the default";
}

TEST_F(QtUiTest, UserEditsComeBackAsUtf8AndUntouchedTextAsGiven) {
  open();
  // The Windows-1250 text is shown converted to UTF-8. text() still returns the bytes as given
  // while the user has not changed the field, and once the user edits it, the field comes back as
  // UTF-8.
  ui_->add_gadget({11, GadgetKind::TextField, 3, 3, 200, 20, "u\xbfytkownik"});
  EXPECT_EQ(widget<QLineEdit>(11)->text(), QString::fromUtf8("u\xc5\xbcytkownik"));
  EXPECT_EQ(ui_->text(11), "u\xbfytkownik");
  widget<QLineEdit>(11)->setText(QString::fromUtf8("\xc5\xbc\xc3\xb3\xc5\x82w"));  // the user
  EXPECT_EQ(ui_->text(11), "\xc5\xbc\xc3\xb3\xc5\x82w");

  ui_->add_gadget({2, GadgetKind::Editor, 3, 30, 370, 100, ""});
  ui_->set_text(2, "Gracz: \xbf\xf3\xb3w\n[getstat]\nKoniec \xb9");
  auto* editor = widget<QPlainTextEdit>(2);
  // The user puts a new first line in front; the untouched lines keep their bytes.
  QTextCursor cursor(editor->document());
  cursor.insertText(QString::fromUtf8("nowa \xc4\x85\n"));
  EXPECT_EQ(ui_->count(2), 4);
  EXPECT_EQ(ui_->item(2, 0), "nowa \xc4\x85");
  EXPECT_EQ(ui_->item(2, 1), "Gracz: \xbf\xf3\xb3w");
  EXPECT_EQ(ui_->item(2, 2), "[getstat]");
  EXPECT_EQ(ui_->item(2, 3), "Koniec \xb9");
}

TEST_F(QtUiTest, EditorFollowsWhatTheUserTypes) {
  open();
  ui_->add_gadget({2, GadgetKind::Editor, 3, 30, 370, 100, ""});
  auto* editor = widget<QPlainTextEdit>(2);
  // Appending an empty string to an empty editor makes one empty line, and typing into it keeps
  // the count at one.
  ui_->append(2, "");
  ASSERT_EQ(ui_->count(2), 1);
  editor->insertPlainText("typed");
  EXPECT_EQ(ui_->count(2), 1);
  EXPECT_EQ(ui_->item(2, 0), "typed");
  editor->selectAll();
  editor->textCursor().removeSelectedText();
  editor->clear();
  // The editor is emptied both through a selection and through clear(); afterwards it counts no
  // line at all, not one empty line.
  EXPECT_EQ(ui_->count(2), 0) << "an editor the user emptied holds no line";

  // Enter and Shift+Enter both start a new line.
  editor->setFocus();
  // In a plain QPlainTextEdit, Shift+Enter puts a line separator inside the same block. A count of
  // 2 shows that the layer makes both keys start a real new line.
  for (const auto modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
    ui_->set_text(2, "ab");
    editor->moveCursor(QTextCursor::End);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, modifiers, "\r");
    QApplication::sendEvent(editor, &press);
    editor->insertPlainText("c");
    EXPECT_EQ(ui_->count(2), 2);
    EXPECT_EQ(ui_->item(2, 1), "c");
  }
}

// What a format range of a line looks like, for comparing.
struct Shown {
  // Start and length count characters (UTF-16 units) of the block, not bytes; colour is the
  // foreground, and wavy means a wave underline.
  int start;
  int length;
  QColor colour;
  bool wavy;
  bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << "{" << s.start << ", " << s.length << ", " << s.colour.name().toStdString()
             << (s.wavy ? ", wavy}" : "}");
}

// Reads the formats set on the block's layout in the order the layout lists them, so the expected
// vectors are compared in that order.
std::vector<Shown> shown_formats(const QTextBlock& block) {
  std::vector<Shown> out;
  for (const QTextLayout::FormatRange& r : block.layout()->formats())
    out.push_back({r.start, r.length, r.format.foreground().color(),
                   r.format.underlineStyle() == QTextCharFormat::WaveUnderline});
  return out;
}

// The help's offsets count bytes of the line as the program reads it; the editor shows the same
// spans over the right characters whether a line came in as Windows-1250 bytes or is UTF-8, and
// hovering tells what the help says about the byte under the mouse.
TEST_F(QtUiTest, EditorShowsItsHelpOverTheRightCharacters) {
  open();
  ui_->show_window();
  ui_->add_gadget({2, GadgetKind::Editor, 3, 30, 370, 100, ""});
  EditorHelp help;
  // Span offsets and lengths are bytes of the line as the program reads it; the layer has to turn
  // them into character positions of the shown block.
  help.spans = [](std::string_view line) {
    // Each "[...]" a tag, each "zz" an unknown and marked tag, "😀" an argument.
    std::vector<EditorSpan> spans;
    for (size_t at = line.find('['); at != std::string_view::npos; at = line.find('[', at + 1))
      spans.push_back({at, line.find(']', at) + 1 - at, EditorSpan::Kind::Tag, false});
    if (const size_t z = line.find("zz"); z != std::string_view::npos)
      spans.push_back({z, 2, EditorSpan::Kind::UnknownTag, true});
    if (const size_t e = line.find("\xf0\x9f\x98\x80"); e != std::string_view::npos)
      spans.push_back({e, 4, EditorSpan::Kind::Argument, false});
    return spans;
  };
  help.hover = [](std::string_view line, size_t offset) {
    return "byte " + std::to_string(offset) + " of " + std::to_string(line.size());
  };
  ui_->set_editor_help(2, help);
  // Windows-1250 (one byte a letter), then UTF-8 (two bytes for the same letter, four for the
  // face, which is two UTF-16 units).
  ui_->set_text(2, "\xb3[b]zz");
  ui_->append(2, "\xc5\x82[b]zz\xf0\x9f\x98\x80[i]");
  auto* editor = widget<QPlainTextEdit>(2);
  // These are the colours the layer is expected to use for tags, unknown tags and arguments.
  const QColor tag(0x1c, 0x4f, 0xb0), unknown(0xb4, 0x10, 0x28), argument(0x00, 0x7a, 0x5c);
  const QTextBlock first = editor->document()->firstBlock();
  EXPECT_EQ(shown_formats(first), (std::vector<Shown>{{1, 3, tag, false}, {4, 2, unknown, true}}));
  // The second line's bytes: the letter takes 0-1, "[b]" 2-4, "zz" 5-6, the face 7-10 and "[i]"
  // 11-13. As characters, the letter is 0, "[b]" is 1-3, "zz" is 4-5, the face is 6-7 (two units)
  // and "[i]" is 8-10, which gives {1,3}, {4,2}, {6,2} and {8,3}.
  EXPECT_EQ(
      shown_formats(first.next()),
      (std::vector<Shown>{
          {1, 3, tag, false}, {4, 2, unknown, true}, {6, 2, argument, false}, {8, 3, tag, false}}));
  // The highlighting changes nothing the program reads: the line still comes back as the bytes it
  // was set with.
  EXPECT_EQ(ui_->item(2, 0), "\xb3[b]zz");

  // Lets pending events be handled before cursor rectangles are measured for the hover points.
  QCoreApplication::processEvents();
  // Puts a cursor at a character index, then sends a ToolTip help event just inside that
  // character's rectangle to the viewport. It returns the tooltip's text, or empty if none shows.
  // Hiding the tooltip first means a tooltip from an earlier hover cannot be taken for this one.
  auto hover_at = [&](const QTextBlock& block, int index) {
    QTextCursor at(block);
    at.setPosition(block.position() + index);
    const QPoint point = editor->cursorRect(at).topLeft() + QPoint(1, 2);
    QHelpEvent event(QEvent::ToolTip, point, editor->viewport()->mapToGlobal(point));
    QToolTip::hideText();
    QApplication::sendEvent(editor->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  // "\xb3[b]zz" as given: the "b" is the third character and the third byte.
  EXPECT_EQ(hover_at(editor->document()->firstBlock(), 2), "byte 2 of 6");

  // The user types: the changed line is shown anew.
  QTextCursor cursor(editor->document());
  // The first line becomes "[x]" plus its old text and now reads as UTF-8 (10 bytes): "[x]" at
  // characters 0-2, the letter at 3, "[b]" at 4-6 and "zz" at 7-8.
  cursor.insertText("[x]");
  EXPECT_EQ(shown_formats(editor->document()->firstBlock()),
            (std::vector<Shown>{{0, 3, tag, false}, {4, 3, tag, false}, {7, 2, unknown, true}}));

  const QTextBlock second = editor->document()->firstBlock().next();
  // The edited line reads as UTF-8 now: "[x]ł[b]zz", the "b" is the sixth character and the
  // seventh byte.
  EXPECT_EQ(hover_at(editor->document()->firstBlock(), 5), "byte 6 of 10");
  // "ł[b]zz😀[i]": the "b" is the third character, after the letter's two bytes.
  EXPECT_EQ(hover_at(second, 2), "byte 3 of 14");
  // Character 9 is the "i": the face ends at byte 10 and "[" is byte 11, so the "i" is byte 12.
  EXPECT_EQ(hover_at(second, 9), "byte 12 of 14");  // "[i]" after the face's four bytes
  QToolTip::hideText();
}

// While an operation holds the thread, keep_painting() lets what changed be painted.
TEST_F(QtUiTest, KeepPaintingPaintsWhatChanged) {
  open();
  ui_->show_window();
  ui_->add_gadget({16, GadgetKind::Label, 3, 3, 375, 40, "Status."});
  QWidget* window = ui_->window_widget();
  // Polls for up to about two seconds until the window is exposed. The extra processEvents flushes
  // whatever is already pending, so the count below starts from zero.
  for (int i = 0; i < 200 && !window->windowHandle()->isExposed(); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::processEvents();
  // Counts the Paint events that reach the label; returning false still lets the label handle each
  // one.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  ui_->gadget_widget(16)->installEventFilter(&counter);
  ui_->set_text(16, "Stats file downloading - start.");
  // set_text only schedules a repaint; with no event processing, none has happened yet.
  EXPECT_EQ(counter.paints, 0) << "nothing is painted while the program holds the thread";
  ui_->keep_painting();
  EXPECT_GT(counter.paints, 0);
}

TEST_F(QtUiTest, BrokenPicturesClearThePictureGadget) {
  open();
  ui_->add_gadget({6, GadgetKind::Picture, 3, 3, 375, 100, ""});
  Image good;
  good.width = 2;
  good.height = 2;
  good.channels = 4;
  // A 2x2 image with 4 channels needs exactly 16 bytes.
  good.pixels.assign(16, 0x80);
  ui_->set_picture(6, good);
  EXPECT_FALSE(widget<QLabel>(6)->pixmap().isNull());
  Image broken;
  broken.width = 300;
  broken.height = 100;
  // Ten bytes cannot fill 300x100 pixels; the layer clears the picture rather than showing stale
  // or partial pixels.
  broken.pixels.assign(10, 0);  // far too few bytes
  ui_->set_picture(6, broken);
  EXPECT_TRUE(widget<QLabel>(6)->pixmap().isNull());
  ui_->set_picture(6, Image{});
  EXPECT_TRUE(widget<QLabel>(6)->pixmap().isNull());
}

TEST_F(QtUiTest, WaitEndsAtTheTimeOutWithNoEvent) {
  open();
  EXPECT_EQ(ui_->wait_event(20).kind, UiEvent::Kind::None);
  // A negative timeout also returns at once with no event.
  EXPECT_EQ(ui_->wait_event(-5).kind, UiEvent::Kind::None);
}

TEST_F(QtUiTest, ClickWhileWaitingEndsTheWait) {
  open();
  ui_->add_gadget({7, GadgetKind::Button, 3, 3, 100, 25, "Go"});
  // A zero-delay single shot only fires once wait_event runs the event loop, so the click happens
  // during the wait; the 60-second limit is only an upper bound.
  QTimer::singleShot(0, widget<QPushButton>(7), &QPushButton::click);
  const UiEvent event = ui_->wait_event(60000);
  EXPECT_EQ(event.kind, UiEvent::Kind::Gadget);
  EXPECT_EQ(event.gadget, 7);
}

TEST_F(QtUiTest, CloseWindowReallyClosesIt) {
  open();
  ui_->add_gadget({1, GadgetKind::Label, 3, 3, 100, 20, "x"});
  // A QPointer goes null when its object is deleted, so these checks show that close_window
  // destroys the window and its child widgets, not just hides them.
  QPointer<QWidget> window = ui_->window_widget();
  QPointer<QWidget> label = ui_->gadget_widget(1);
  ui_->close_window();
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(label.isNull());
  EXPECT_EQ(ui_->gadget_widget(1), nullptr);
  // A new window can be opened afterwards.
  open();
  EXPECT_TRUE(ui_->window_open());
}

TEST_F(QtUiTest, PanelGivenAgainTakesItsGadgetsAlong) {
  open();
  ui_->add_gadget({0, GadgetKind::Panel, 5, 5, 390, 550, ""});
  ui_->begin_tab(0, "One");
  ui_->add_gadget({1, GadgetKind::Label, 3, 3, 100, 20, "x"});
  // Giving panel 0 again removes the old panel along with gadget 1 on its page; no tab is open
  // afterwards, so gadget 2 goes onto the window.
  ui_->add_gadget({0, GadgetKind::Panel, 5, 5, 390, 550, ""});
  EXPECT_EQ(ui_->gadget_widget(1), nullptr);
  EXPECT_EQ(ui_->text(1), "");
  ui_->add_gadget({2, GadgetKind::Label, 3, 3, 100, 20, "y"});
  EXPECT_EQ(ui_->gadget_widget(2)->parentWidget(), ui_->window_widget());
}

TEST_F(QtUiTest, MessageIsAModalBoxWithOneOkButton) {
  open();
  ui_->show_window();
  QString title, text;
  int buttons = 0;
  bool modal = false;
  Qt::TextFormat format = Qt::AutoText;
  // Dismiss the real box as soon as it is up, as a user would with OK.
  QTimer poll;
  // message() blocks in the box's own event loop until the box is dismissed. This slot runs inside
  // that loop: it finds the visible QMessageBox, records how it looks and clicks OK, which lets
  // message() return. Without it, the test would hang.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QMessageBox* box = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<QMessageBox*>(top); found != nullptr && found->isVisible())
        box = found;
    }
    if (box == nullptr) return;
    title = box->windowTitle();
    text = box->text();
    buttons = static_cast<int>(box->buttons().size());
    modal = box->isModal();
    format = box->textFormat();
    box->button(QMessageBox::Ok)->click();
  });
  // A zero interval makes the timer fire on every pass of whichever event loop is running.
  poll.start(0);
  ui_->message("Brinkmoor.", "Unable to connect! <i>x</i>");
  poll.stop();
  EXPECT_EQ(title, "Brinkmoor.");
  EXPECT_EQ(text, "Unable to connect! <i>x</i>");
  EXPECT_EQ(buttons, 1);
  EXPECT_TRUE(modal);
  EXPECT_EQ(format, Qt::PlainText);
}

}  // namespace
}  // namespace brinkmoor

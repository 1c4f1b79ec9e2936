// The gadget rules against the in-memory gadget layer.
#include <memory>
#include <string>

#include "platform/images/image.h"
#include "platform/ui/memory_ui.h"
#include "platform/ui/ui_contract.h"

namespace brinkmoor {
namespace {

// Static hooks that the typed UiContract suite calls; each casts the Ui it is handed to MemoryUi,
// so it assumes every Ui it receives came from make().
struct MemoryBackend {
  static std::unique_ptr<Ui> make() { return std::make_unique<MemoryUi>(); }
  static void click(Ui& ui, int gadget) {
    // A click is only an event posted to the queue, carrying the gadget number, not an action on a
    // widget.
    static_cast<MemoryUi&>(ui).post_event({UiEvent::Kind::Gadget, gadget});
  }
  static void request_close(Ui& ui) {
    // A close event names no gadget, so it carries -1.
    static_cast<MemoryUi&>(ui).post_event({UiEvent::Kind::Close, -1});
  }
  static void on_message(Ui& ui, MessageFn fn) {
    // Adapts the hook's Message to the two-string MessageFn, passing title then text.
    static_cast<MemoryUi&>(ui).set_message_hook(
        [fn](const MemoryUi::Message& m) { fn(m.title, m.text); });
  }
  // Empty, since this backend keeps no state of its own between tests.
  static void tear_down() {}
  static void start_hidden(Ui& ui, bool hidden) {
    static_cast<MemoryUi&>(ui).set_start_hidden(hidden);
  }
  static bool visible(const Ui& ui) { return static_cast<const MemoryUi&>(ui).window_visible(); }
  static Image shown_picture(const Ui& ui, int gadget) {
    const auto& picture = static_cast<const MemoryUi&>(ui).gadget(gadget).picture;
    // A gadget that shows no picture yields a default Image instead of an empty optional.
    return picture ? *picture : Image{};
  }
  static void paste_at_end(Ui& ui, int gadget, const std::string& text) {
    static_cast<MemoryUi&>(ui).paste(gadget, text);
  }
};

// Runs every test registered for UiContract against this backend, under the prefix Memory.
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, UiContract, MemoryBackend);

}  // namespace
}  // namespace brinkmoor

// X11 only: keyboard hotkeys as passive key grabs on the root window, over a connection of our
// own. Its socket is watched on the creating thread; presses and releases of a grabbed
// combination go out as HotkeyEvents. Letters and digits are grabbed on the key that types them
// in the current layout, and grabbed anew when the layout changes.

#include <xcb/xcb.h>

#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "hotkeys/hotkey_manager.hpp"
#include "hotkeys/keyboard_map.hpp"
#include "os/x11_auto_repeat.h"
#include "os/x11_connection.hpp"
#include "os/x11_layout_notices.h"
#include "veilcaster/core/log.hpp"

namespace veilcaster::hotkeys {
namespace {

using x11::Connection;
using x11::Reply;

constexpr std::string_view kTarget = "veilcaster::hotkeys";

// Keys as X keycodes of the evdev keymap X servers use on Linux: the kernel's key code plus 8.
// Letters and digits by their place on a US keyboard, used only when no key of the layout types
// them.
constexpr std::uint8_t kEvdevOffset = 8;
constexpr std::array<std::uint8_t, 26> kLetterCodes{30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr std::array<std::uint8_t, 10> kDigitCodes{11, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr std::uint8_t kAltLeft = 56, kSuperLeft = 125, kNumLock = 69;

std::uint8_t us_keycode(const Key& key) {
  std::uint8_t code = 0;
  switch (key.kind) {
    case KeyKind::Letter: code = kLetterCodes.at(key.index); break;
    case KeyKind::Digit: code = kDigitCodes.at(key.index); break;
    case KeyKind::Function:
      code = key.index <= 10   ? static_cast<std::uint8_t>(58 + key.index)
             : key.index <= 12 ? static_cast<std::uint8_t>(76 + key.index)
                               : static_cast<std::uint8_t>(170 + key.index);
      break;
    case KeyKind::End: code = 107; break;
    case KeyKind::Home: code = 102; break;
    case KeyKind::Space: code = 57; break;
    case KeyKind::PageUp: code = 104; break;
    case KeyKind::PageDown: code = 109; break;
  }
  return static_cast<std::uint8_t>(code + kEvdevOffset);
}

// Which modifier bits Alt, Super and NumLock set on this server; the usual ones when the
// server's modifier map does not say.
struct ModifierMasks {
  std::uint16_t alt = XCB_MOD_MASK_1;
  std::uint16_t super = XCB_MOD_MASK_4;
  std::uint16_t num_lock = XCB_MOD_MASK_2;
};

ModifierMasks read_modifier_masks(xcb_connection_t* connection) {
  ModifierMasks masks;
  Reply<xcb_get_modifier_mapping_reply_t> reply(
      xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr), &std::free);
  if (!reply) return masks;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
  const int per_modifier = reply->keycodes_per_modifier;
  const auto mask_holding = [&](std::uint8_t kernel_code, std::uint16_t fallback) {
    for (int modifier = 0; modifier < 8; ++modifier) {
      for (int slot = 0; slot < per_modifier; ++slot) {
        if (codes[modifier * per_modifier + slot] == kernel_code + kEvdevOffset) {
          return static_cast<std::uint16_t>(1u << modifier);
        }
      }
    }
    return fallback;
  };
  masks.alt = mask_holding(kAltLeft, masks.alt);
  masks.super = mask_holding(kSuperLeft, masks.super);
  masks.num_lock = mask_holding(kNumLock, masks.num_lock);
  return masks;
}

KeyboardMap read_keyboard_map(xcb_connection_t* connection) {
  KeyboardMap map;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  map.first_keycode = setup->min_keycode;
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  Reply<xcb_get_keyboard_mapping_reply_t> reply(
      xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count),
                                     nullptr),
      &std::free);
  if (!reply) return map;
  map.symbols_per_key = reply->keysyms_per_keycode;
  const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply.get());
  map.symbols.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
  return map;
}

class X11Hotkeys final : public HotkeyManager {
 public:
  X11Hotkeys(Connection connection, core::Sender<HotkeyEvent> events)
      : connection_(std::move(connection)), events_(std::move(events)) {
    root_ = x11::root_window(connection_.get());
    masks_ = read_modifier_masks(connection_.get());
    // Otherwise a held key arrives as release-press pairs, and holding a hotkey would toggle its
    // action over and over; the held-key set below then cannot tell repeats from new presses.
    (void)veilcaster_x11_detectable_auto_repeat(connection_.get());
    layout_notice_ = veilcaster_x11_watch_layout(connection_.get());
    keyboard_ = read_keyboard_map(connection_.get());
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_.get()), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read_events(); });
    read_events();  // whatever arrived while the replies above were read
  }

  ~X11Hotkeys() override {
    notifier_.reset();
    for (const auto& grab : grabs_) ungrab(grab);
    wait_for_server();
  }

  core::Status register_hotkey(const Hotkey& hotkey) override {
    if (std::ranges::any_of(grabs_, [&](const Grab& grab) { return grab.hotkey == hotkey; })) {
      return core::fail("bereits registriert");
    }
    const Grab grab = grab_for(hotkey);
    auto grabbed = take(grab);
    if (grabbed) grabs_.push_back(grab);
    read_events();
    return grabbed;
  }

  void unregister_hotkey(const Hotkey& hotkey) override {
    const auto found = std::ranges::find_if(grabs_, [&](const Grab& grab) { return grab.hotkey == hotkey; });
    if (found == grabs_.end()) return;
    ungrab(*found);
    grabs_.erase(found);
    wait_for_server();
  }

  std::optional<Key> key_at(std::uint32_t native_code) const override {
    if (native_code > 255) return std::nullopt;
    return letter_or_digit_at(keyboard_, static_cast<std::uint8_t>(native_code));
  }

 private:
  struct Grab {
    Hotkey hotkey;
    xcb_keycode_t keycode = 0;
    std::uint16_t modifiers = 0;
  };

  std::uint8_t x_keycode(const Key& key) const { return keycode_typing(keyboard_, key).value_or(us_keycode(key)); }

  Grab grab_for(const Hotkey& hotkey) const { return {hotkey, x_keycode(hotkey.key), x_modifiers(hotkey.modifiers)}; }

  // One grab per state of the lock keys, so the hotkey works with Caps Lock or NumLock on.
  core::Status take(const Grab& grab) {
    std::vector<xcb_void_cookie_t> cookies;
    for (const auto locks : lock_variants()) {
      cookies.push_back(xcb_grab_key_checked(connection_.get(), 1, root_, grab.modifiers | locks, grab.keycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::uint8_t failure = 0;
    for (const auto cookie : cookies) {
      if (Reply<xcb_generic_error_t> error(xcb_request_check(connection_.get(), cookie), &std::free); error) {
        failure = error->error_code;
      }
    }
    if (failure == 0) return {};
    ungrab(grab);  // only releases the variants that were ours
    xcb_flush(connection_.get());
    if (failure == XCB_ACCESS) return core::fail("von einem anderen Programm registriert");
    return core::fail(fmt::format("vom X-Server abgelehnt (Fehler {})", failure));
  }

  // The layout or the modifier keys changed: every hotkey moves to the key that now types its
  // letter or digit. A key another program holds in the new layout stays without grab.
  void follow_layout() {
    for (const auto& grab : grabs_) ungrab(grab);
    held_.clear();
    masks_ = read_modifier_masks(connection_.get());
    keyboard_ = read_keyboard_map(connection_.get());
    std::vector<Grab> moved;
    for (const auto& old : grabs_) {
      const Grab grab = grab_for(old.hotkey);
      if (auto grabbed = take(grab); !grabbed) {
        VC_LOG_WARN(kTarget, "Hotkey nach dem Wechsel der Tastaturbelegung nicht registriert: {:#}", grabbed.error());
        continue;
      }
      moved.push_back(grab);
    }
    grabs_ = std::move(moved);
  }

  std::array<std::uint16_t, 4> lock_variants() const {
    return {0, XCB_MOD_MASK_LOCK, masks_.num_lock, static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | masks_.num_lock)};
  }

  std::uint16_t x_modifiers(std::uint8_t modifiers) const {
    std::uint16_t mask = 0;
    if (modifiers & kControl) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kAlt) mask |= masks_.alt;
    if (modifiers & kShift) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kSuper) mask |= masks_.super;
    return mask;
  }

  void ungrab(const Grab& grab) {
    for (const auto locks : lock_variants()) {
      xcb_ungrab_key(connection_.get(), grab.keycode, root_, grab.modifiers | locks);
    }
  }

  // Requests of different clients are not ordered: after this round trip another program can
  // grab what was released here.
  void wait_for_server() { x11::round_trip(connection_.get()); }

  void read_events() {
    for (bool layout_changed = true; layout_changed;) {
      layout_changed = false;
      while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_.get()), &std::free}) {
        const auto type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) on_key(*reinterpret_cast<xcb_key_press_event_t*>(event.get()), true);
        if (type == XCB_KEY_RELEASE) on_key(*reinterpret_cast<xcb_key_release_event_t*>(event.get()), false);
        if (type == XCB_MAPPING_NOTIFY) {
          const auto request = reinterpret_cast<xcb_mapping_notify_event_t*>(event.get())->request;
          layout_changed |= request == XCB_MAPPING_KEYBOARD || request == XCB_MAPPING_MODIFIER;
        }
        layout_changed |= veilcaster_x11_is_layout_notice(event.get(), layout_notice_) != 0;
      }
      // One move for a burst of notices (a new layout brings several); the replies it waits for
      // may queue further events, so the queue is read again afterwards.
      if (layout_changed && !xcb_connection_has_error(connection_.get())) follow_layout();
    }
    if (xcb_connection_has_error(connection_.get())) notifier_->setEnabled(false);  // the server is gone
  }

  void on_key(const xcb_key_press_event_t& key, bool pressed) {
    if (!pressed) {
      // A release ends the press whatever modifiers are still held.
      if (const auto held = held_.find(key.detail); held != held_.end()) {
        (void)events_.send({held->second, false});
        held_.erase(held);
      }
      return;
    }
    const auto ignored = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | masks_.num_lock);
    const std::uint16_t state = key.state & 0xff & ~ignored;  // without the lock keys and mouse buttons
    const auto grab = std::ranges::find_if(
        grabs_, [&](const Grab& g) { return g.keycode == key.detail && g.modifiers == state; });
    if (grab == grabs_.end()) return;
    if (!held_.emplace(key.detail, grab->hotkey.id()).second) return;  // the key repeats while held
    (void)events_.send({grab->hotkey.id(), true});
  }

  Connection connection_;
  core::Sender<HotkeyEvent> events_;
  xcb_window_t root_ = 0;
  ModifierMasks masks_;
  KeyboardMap keyboard_;
  int layout_notice_ = 0;  // the event code of XKB's notices; 0 without XKB
  std::vector<Grab> grabs_;
  std::map<xcb_keycode_t, std::uint32_t> held_;  // pressed hotkey keys and the hotkey they started
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

core::Result<std::unique_ptr<HotkeyManager>> open_system_hotkeys(core::Sender<HotkeyEvent> events) {
  auto connection = x11::connect();
  if (!connection) return core::fail(std::move(connection.error()));
  return std::unique_ptr<HotkeyManager>(std::make_unique<X11Hotkeys>(std::move(*connection), std::move(events)));
}

}  // namespace veilcaster::hotkeys

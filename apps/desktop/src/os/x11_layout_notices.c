/*
 * Selects XKB's keyboard events on a connection and later recognises them among the events read
 * from it. The code the watch returns has to reach the check, because the server assigns extension
 * event codes at run time. A failed watch yields 0, which the check turns away first.
 */
#include "os/x11_layout_notices.h"

#include <stdint.h>
#include <stdlib.h>
#include <xcb/xkb.h>

int veilcaster_x11_watch_layout(xcb_connection_t* connection) {
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
  if (xkb == NULL || !xkb->present) return 0;
  /* A client has to announce its XKB version before other XKB requests are accepted. */
  xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(connection, xcb_xkb_use_extension(connection, 1, 0),
                                                                   NULL);
  const int supported = use != NULL && use->supported;
  free(use);
  if (!supported) return 0;
  const uint16_t notices = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  const uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
  xcb_generic_error_t* error = xcb_request_check(
      connection,
      xcb_xkb_select_events_checked(connection, XCB_XKB_ID_USE_CORE_KBD, notices, 0, notices, parts, parts, NULL));
  const int selected = error == NULL;
  free(error);
  return selected ? xkb->first_event : 0;
}

int veilcaster_x11_is_layout_notice(const xcb_generic_event_t* event, int notice_code) {
  /* The mask drops the top bit, which marks events sent by another client. */
  if (notice_code == 0 || (event->response_type & 0x7f) != notice_code) return 0;
  /* All XKB events share one code, so the second byte tells them apart. */
  const uint8_t kind = ((const uint8_t*)event)[1]; /* xkbType */
  return kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY;
}
